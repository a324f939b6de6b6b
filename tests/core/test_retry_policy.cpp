// Which failed requests are asked again, after which pause, and what the player and the log book
// are told meanwhile.
#include "core/download/retry_policy.h"
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace ruz;
using namespace std::chrono_literals;
using platform::HttpChangedError;
using platform::HttpSocketError;
using platform::HttpStatusError;

// The default policy allows 4 attempts, doubling the pause from 1s to 2s to 4s. Socket errors and
// statuses 500 to 599 count as broken. Every other status, a changed file, a local Error and any
// other exception ends at once.
TEST(RetryPolicy, BreaksAreAskedAgainAfterGrowingPausesFinalAnswersEndAtOnce) {
    const RetryPolicy policy;
    EXPECT_EQ(policy.attempts(), 4);
    struct Case {
        const char* what;
        // A factory gives each case its own object of the derived error type, which reaches
        // afterFailure and isBroken through a base reference, so the classification must depend on
        // the dynamic type.
        std::function<std::unique_ptr<std::exception>()> error;
        int attempt;
        bool broken;
        // nullopt means no further attempt is made.
        std::optional<std::chrono::milliseconds> pause;
    } cases[] = {
        {"reset", [] { return std::make_unique<HttpSocketError>("reset"); }, 1, true, 1s},
        {"time-out", [] { return std::make_unique<HttpSocketError>("Zeitüberschreitung"); }, 2,
         true, 2s},
        {"cut short", [] { return std::make_unique<HttpSocketError>("cut"); }, 3, true, 4s},
        {"the last attempt", [] { return std::make_unique<HttpSocketError>("reset"); }, 4, true,
         std::nullopt},
        {"500", [] { return std::make_unique<HttpStatusError>(500, "500"); }, 1, true, 1s},
        {"503", [] { return std::make_unique<HttpStatusError>(503, "503"); }, 3, true, 4s},
        {"599", [] { return std::make_unique<HttpStatusError>(599, "599"); }, 2, true, 2s},
        {"503 at the last attempt", [] { return std::make_unique<HttpStatusError>(503, "503"); }, 4,
         true, std::nullopt},
        {"404", [] { return std::make_unique<HttpStatusError>(404, "404"); }, 1, false,
         std::nullopt},
        {"407", [] { return std::make_unique<HttpStatusError>(407, "407"); }, 1, false,
         std::nullopt},
        {"499", [] { return std::make_unique<HttpStatusError>(499, "499"); }, 1, false,
         std::nullopt},
        {"600", [] { return std::make_unique<HttpStatusError>(600, "600"); }, 1, false,
         std::nullopt},
        {"a file that changed", [] { return std::make_unique<HttpChangedError>("changed"); }, 1,
         false, std::nullopt},
        {"a local error", [] { return std::make_unique<Error>("Datei kann nicht geschrieben"); }, 1,
         false, std::nullopt},
        {"anything else", [] { return std::make_unique<std::runtime_error>("?"); }, 1, false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto error = c.error();
        // The attempt number is the 1-based number of the attempt that just failed. With the
        // default policy, failing attempt 3 gives a 4s pause, and failing attempt 4 gives none.
        const RetryPolicy::Decision decision = policy.afterFailure(c.attempt, *error);
        EXPECT_EQ(decision.broken, c.broken);
        EXPECT_EQ(decision.pause, c.pause);
        // isBroken judges the error alone and ignores the attempt number, so a reset on the last
        // attempt is still broken, though no pause follows.
        EXPECT_EQ(isBroken(*error), c.broken);
    }
}

// The attempt count is the number of pauses plus one, and the player text and log line quote it as
// the total.
TEST(RetryPolicy, ItsPausesSetTheNumberOfAttemptsAndTheTexts) {
    const HttpSocketError reset(QStringLiteral("reset"));
    // A single 5ms pause gives 2 attempts: the pause follows attempt 1, and nothing follows
    // attempt 2.
    const RetryPolicy once({5ms});
    EXPECT_EQ(once.attempts(), 2);
    EXPECT_EQ(once.afterFailure(1, reset).pause, 5ms);
    EXPECT_FALSE(once.afterFailure(2, reset).pause);
    // retryingText takes the number of the attempt about to start, here 2 of 2.
    EXPECT_EQ(
        once.retryingText(2),
        "Die Verbindung zum Server wurde unterbrochen...neuer Versuch 2 von 2. Bitte warten.");
    EXPECT_EQ(once.brokenLogLine("patch.zip", 1, "Verbindung zurückgesetzt"),
              "Verbindung beim Laden von patch.zip unterbrochen (Versuch 1 von 2): Verbindung "
              "zurückgesetzt");

    // With no pauses there is one attempt. The error is still classed as broken, but no retry is
    // scheduled.
    const RetryPolicy never(RetryPolicy::Pauses{});
    EXPECT_EQ(never.attempts(), 1);
    EXPECT_TRUE(never.afterFailure(1, reset).broken);
    EXPECT_FALSE(never.afterFailure(1, reset).pause);

    EXPECT_EQ(
        RetryPolicy().retryingText(3),
        "Die Verbindung zum Server wurde unterbrochen...neuer Versuch 3 von 4. Bitte warten.");
}
