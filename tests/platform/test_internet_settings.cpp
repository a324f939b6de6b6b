#include "platform/error.h"
#include "platform/internet_settings.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ruz::platform;
using ruz::test::dataPath;
using ruz::test::readBytes;
using ruz::test::writeBytes;

namespace {

// Sets or clears an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        m_had = qEnvironmentVariableIsSet(name);
        m_old = qgetenv(name);
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

class InternetSettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ScopedEnv prefixVar{"WINEPREFIX", QFile::encodeName(dir.path() + "/prefix").constData()};
    ScopedEnv proxyVar{"http_proxy", nullptr};

    void writeUserReg(const QByteArray& values) {
        writeBytes(dir.path() + "/prefix/user.reg",
                   "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0\n\n"
                   "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Internet Settings] "
                   "1700000000\n#time=1da0b7c5e2f3a10\n" +
                       values);
    }
};

TEST_F(InternetSettingsTest, FromTheFixturePrefix) {
    writeBytes(dir.path() + "/prefix/user.reg", readBytes(dataPath("platform/user.reg")));
    ScopedEnv proxy("http_proxy", "http://anderer:3128/"); // the registry comes first
    EXPECT_EQ(detectProxyEnabled(), 1);
    EXPECT_EQ(detectIEProxyServer(), "proxy.example:8080");
}

TEST_F(InternetSettingsTest, RegistryValuesTable) {
    struct Case {
        const char* values;
        std::optional<qint32> enabled; // nothing: a read failure
        std::optional<QString> server;
    } cases[] = {
        {"\"ProxyEnable\"=dword:00000000\n\"ProxyServer\"=\"10.0.0.1:80\"\n", 0, "10.0.0.1:80"},
        {"\"ProxyEnable\"=dword:00000001\n", 1, ""},                        // missing server: empty
        {"\"ProxyServer\"=\"10.0.0.1:80\"\n", std::nullopt, "10.0.0.1:80"}, // missing DWORD
        {"\"ProxyEnable\"=\"1\"\n\"ProxyServer\"=dword:00000050\n", std::nullopt, std::nullopt},
        {"\"proxyenable\"=dword:00000002\n\"PROXYSERVER\"=\"http=a:1;https=b:2\"\n", 2,
         "http=a:1;https=b:2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        writeUserReg(c.values);
        if (c.enabled)
            EXPECT_EQ(detectProxyEnabled(), *c.enabled);
        else
            EXPECT_THROW(detectProxyEnabled(), ruz::Error);
        if (c.server)
            EXPECT_EQ(detectIEProxyServer(), *c.server);
        else
            EXPECT_THROW(detectIEProxyServer(), ruz::Error);
    }
}

TEST_F(InternetSettingsTest, WithoutTheKeyFromHttpProxy) {
    struct Case {
        const char* variable; // nullptr: unset
        qint32 enabled;
        QString server;
    } cases[] = {
        {nullptr, 0, ""},
        {"", 0, ""},
        {"http://proxy.example:3128/", 1, "proxy.example:3128"},
        {"proxy.example:3128", 1, "proxy.example:3128"},
        {"http://spieler:geheim@10.1.2.3:8080", 1, "10.1.2.3:8080"},
        {"socks5h://127.0.0.1:1080/pfad", 1, "127.0.0.1:1080"},
    };
    // a prefix without the key counts as no key
    writeBytes(dir.path() + "/prefix/user.reg", "WINE REGISTRY Version 2\n\n[Software\\\\Wine]\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "(unset)");
        ScopedEnv proxy("http_proxy", c.variable);
        EXPECT_EQ(detectProxyEnabled(), c.enabled);
        EXPECT_EQ(detectIEProxyServer(), c.server);
    }
}

} // namespace
