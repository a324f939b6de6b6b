// When a request to the download server is asked again. A request that broke on the way (no
// connection, a reset, a time-out, an answer cut short, a 5xx status) is asked again after
// growing pauses, 1, 2 and 4 s unless changed; the number of pauses is the number of retries.
// Any other failure (a 4xx or other final answer, a file that changed, a local error) ends at
// once. A pure decision: the caller waits, shows and logs.
#pragma once

#include <QString>

#include <chrono>
#include <exception>
#include <optional>
#include <vector>

namespace ruz {

// A request that broke on the way and may be asked again.
bool isBroken(const std::exception& error);

class RetryPolicy {
public:
    using Pauses = std::vector<std::chrono::milliseconds>;

    RetryPolicy();
    explicit RetryPolicy(Pauses pauses);

    // The attempts in all: the first and one per pause.
    int attempts() const;

    // What follows when attempt `attempt` (from 1) failed with `error`.
    struct Decision {
        // The failure was a break (logged as a broken attempt), not a final answer.
        bool broken = false;
        // The pause before the next attempt; nothing when the failure ends the request.
        std::optional<std::chrono::milliseconds> pause;
    };
    Decision afterFailure(int attempt, const std::exception& error) const;

    // The status area's text while attempt `next` is awaited.
    QString retryingText(int next) const;
    // The log book's line for a broken attempt of the file `name`.
    QString brokenLogLine(const QString& name, int attempt, const QString& detail) const;

private:
    Pauses pauses_;
};

} // namespace ruz
