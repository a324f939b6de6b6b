// The system's proxy as the settings dialog takes it over, with the readers answering for the
// system. The dialog's use of it (fields, errors, the second show) is in test_settings_dialog.cpp.
#include "launch/system_proxy.h"

#include "platform/error.h"

#include <gtest/gtest.h>

#include <optional>

using namespace ruz::launch;

TEST(SystemProxy, SplitsTheTextAtItsFirstColonWhenTheFlagIsOne) {
    struct Case {
        qint32 flag;
        const char* server;
        std::optional<SystemProxy> proxy;
    };
    const Case cases[] = {
        {1, "proxy:8080", SystemProxy{"proxy", "8080"}},
        {1, "3128", SystemProxy{"", "3128"}},
        {1, "", SystemProxy{"", ""}},
        {1, "http=proxy:80;https=proxy:443", SystemProxy{"http=proxy", "80;https=proxy:443"}},
        {0, "proxy:8080", std::nullopt},
        {2, "proxy:8080", std::nullopt},
        {-1, "proxy:8080", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        SCOPED_TRACE(c.flag);
        int serverReads = 0;
        const InternetSettingsReaders readers{[&] { return c.flag; },
                                              [&] {
                                                  ++serverReads;
                                                  return QString::fromUtf8(c.server);
                                              }};
        const std::optional<SystemProxy> proxy = systemProxy(readers);
        ASSERT_EQ(proxy.has_value(), c.proxy.has_value());
        if (proxy) {
            EXPECT_EQ(proxy->host, c.proxy->host);
            EXPECT_EQ(proxy->port, c.proxy->port);
        }
        EXPECT_EQ(serverReads, c.proxy ? 1 : 0); // the text is read only for a proxy that is on
    }
}

TEST(SystemProxy, ReadFailuresReachTheCaller) {
    const InternetSettingsReaders flagFails{[]() -> qint32 { throw ruz::Error("no ProxyEnable"); },
                                            [] { return QStringLiteral("proxy:8080"); }};
    EXPECT_THROW(systemProxy(flagFails), ruz::Error);
    const InternetSettingsReaders serverFails{
        [] { return 1; }, []() -> QString { throw ruz::Error("ProxyServer is no string"); }};
    EXPECT_THROW(systemProxy(serverFails), ruz::Error);
}
