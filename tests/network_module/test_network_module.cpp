#include "network_module/network_calls.h"
#include "network_module/network_module.h"
#include "platform/http_client.h"
#include "support/http_test_server.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

using ruz::platform::HttpClient;
using ruz::test::HttpTestServer;

namespace {

bool loaded(const char* library) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

// Setting a client up loads nothing; its first request loads libcurl with the module, and the
// answer is the linked client's. (libcrypto is loaded from the start here: the test server's TLS
// needs it.)
TEST(NetworkModule, LoadsTheLibrariesWithTheFirstRequest) {
    HttpTestServer server;
    server.setFile("/a.txt", QByteArray("hello"));
    ASSERT_FALSE(loaded("libcurl"));

    HttpClient http;
    http.setProxy({});
    http.setLimits({});
    http.setProgressHook([] {});
    http.forgetConnection();
    EXPECT_FALSE(loaded("libcurl"));

    QBuffer body;
    body.open(QIODevice::WriteOnly);
    EXPECT_EQ(http.get(server.baseUrl() + "a.txt", body).status, 200);
    EXPECT_EQ(body.data(), QByteArray("hello"));
    EXPECT_TRUE(loaded("libcurl"));
}

// Loaded ahead on a thread of its own, the module is there for the first call.
TEST(NetworkModule, LoadsAheadForTheFirstCall) {
    ruz::network_module::loadAhead();
    ruz::network_module::loadAhead();
    const ruz::network_module::NetworkCalls& calls = ruz::network_module::networkCalls();
    EXPECT_TRUE(loaded("libcurl"));
    EXPECT_EQ(&calls, &ruz::network_module::networkCalls());
}
