/*
 * isBroken counts socket errors and 5xx statuses as breaks. afterFailure pauses only after a
 * break, taking the pause for attempt n from index n - 1 while attempts remain.
 */
#include "core/download/retry_policy.h"

#include "platform/http_client.h"

namespace ruz {

bool isBroken(const std::exception& error) {
    if (dynamic_cast<const platform::HttpSocketError*>(&error))
        return true;
    const auto* status = dynamic_cast<const platform::HttpStatusError*>(&error);
    // A 4xx or other status, and any other exception, is final.
    return status && status->status() >= 500 && status->status() <= 599;
}

RetryPolicy::RetryPolicy()
    : RetryPolicy({std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)}) {}

RetryPolicy::RetryPolicy(Pauses pauses) : pauses_(std::move(pauses)) {}

int RetryPolicy::attempts() const {
    // With the default three pauses this gives 4; an empty list gives 1, so no failure is ever
    // retried.
    return static_cast<int>(pauses_.size()) + 1;
}

RetryPolicy::Decision RetryPolicy::afterFailure(int attempt, const std::exception& error) const {
    Decision decision;
    decision.broken = isBroken(error);
    // Example with the default pauses: a break on attempt 3 pauses pauses_[2] = 4 s, and one on
    // attempt 4 ends the request with broken still set.
    if (decision.broken && attempt >= 1 && attempt < attempts())
        decision.pause = pauses_[static_cast<std::size_t>(attempt - 1)];
    return decision;
}

QString RetryPolicy::retryingText(int next) const {
    return QStringLiteral("Die Verbindung zum Server wurde unterbrochen...neuer Versuch %1 von "
                          "%2. Bitte warten.")
        .arg(next)
        .arg(attempts());
}

QString RetryPolicy::brokenLogLine(const QString& name, int attempt, const QString& detail) const {
    return QStringLiteral("Verbindung beim Laden von %1 unterbrochen (Versuch %2 von %3): %4")
        .arg(name)
        .arg(attempt)
        .arg(attempts())
        .arg(detail);
}

} // namespace ruz
