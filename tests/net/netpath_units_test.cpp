// The pieces of the connection path that need no network: proxy addresses,
// the proxy variables and no_proxy, the SOCKS5 and CONNECT handshakes byte
// for byte, the rate limiter's accounting and the options' translation.

#include "net/netconnector.h"
#include "net/netproxy.h"
#include "net/proxyhandshake.h"
#include "net/ratelimiter.h"
#include "net/socketerror.h"
#include "net/transferpath.h"
#include "support/testutil.h"
#include "text/gbk.h"

#include <gtest/gtest.h>

namespace {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

TEST(NetProxy, ProxyAddressesReadWithTheirDefaultsAndBadOnesSayWhy) {
    auto p = ParseProxyUrl("socks5h://alice:p%40ss@proxy.example:1081/");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->type, NetProxyType::Socks5h);
    EXPECT_EQ(p->host, "proxy.example");
    EXPECT_EQ(p->port, 1081);
    EXPECT_EQ(p->user, "alice");
    EXPECT_EQ(p->password, "p@ss");
    EXPECT_EQ(p->label(), "proxy.example:1081");

    p = ParseProxyUrl("proxy.example");  // no scheme: HTTP, its usual port
    ASSERT_TRUE(p);
    EXPECT_EQ(p->type, NetProxyType::Http);
    EXPECT_EQ(p->port, 8080);
    p = ParseProxyUrl("socks5://[::1]");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->type, NetProxyType::Socks5);
    EXPECT_EQ(p->host, "::1");
    EXPECT_EQ(p->port, 1080);
    EXPECT_EQ(p->label(), "[::1]:1080");
    EXPECT_FALSE(p->resolvesNames());

    QByteArray error;
    EXPECT_FALSE(ParseProxyUrl("https://proxy:443", &error));
    EXPECT_EQ(error, "unsupported proxy scheme 'https' (http, socks5 or socks5h)");
    EXPECT_FALSE(ParseProxyUrl("http://proxy:99999", &error));
    EXPECT_EQ(error, "bad port '99999' in the proxy address");
    EXPECT_FALSE(ParseProxyUrl("http://user@:8080", &error));
    EXPECT_EQ(error, "no host in the proxy address");
    EXPECT_FALSE(ParseProxyUrl("http://proxy:8080/path", &error));
}

TEST(NetProxy, TheEnvironmentNamesAProxyPerSchemeAndNoProxyExemptsHostsAndNetworks) {
    NetProxyEnvironment env;
    env.http = "http://web-proxy:3128";
    env.all = "socks5h://any-proxy";
    env.noProxy = ".corp.example, 10.0.0.0/8 ,localhost:8080,[::1]";
    EXPECT_EQ(EnvironmentProxyFor(env, "http", "site.example")->host, "web-proxy");
    EXPECT_EQ(EnvironmentProxyFor(env, "https", "site.example")->host, "any-proxy");  // no https_proxy: all_proxy
    EXPECT_EQ(EnvironmentProxyFor(env, "ftp", "site.example")->host, "any-proxy");
    EXPECT_FALSE(EnvironmentProxyFor(env, "http", "files.corp.example"));
    EXPECT_FALSE(EnvironmentProxyFor(env, "http", "CORP.example"));
    EXPECT_FALSE(EnvironmentProxyFor(env, "http", "10.1.2.3"));
    EXPECT_FALSE(EnvironmentProxyFor(env, "http", "localhost"));
    EXPECT_FALSE(EnvironmentProxyFor(env, "http", "[::1]"));
    EXPECT_TRUE(EnvironmentProxyFor(env, "http", "notcorp.example"));
    EXPECT_TRUE(EnvironmentProxyFor(env, "http", "11.1.2.3"));
    EXPECT_TRUE(NoProxyMatches("*", "anything"));
    EXPECT_FALSE(NoProxyMatches("", "anything"));
    EXPECT_FALSE(EnvironmentProxyFor(NetProxyEnvironment{}, "http", "site.example"));

    qputenv("https_proxy", "");
    qputenv("HTTPS_PROXY", "http://upper:1");
    qputenv("http_proxy", "http://lower:2");
    qputenv("HTTP_PROXY", "http://upper:3");
    const NetProxyEnvironment process = NetProxyEnvironment::fromProcess();
    EXPECT_EQ(process.https, "http://upper:1");  // upper case when the lower is unset
    EXPECT_EQ(process.http, "http://lower:2");   // lower case first
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"})
        qunsetenv(name);
}

TEST(ProxyHandshake, Socks5WithoutUserSendsTheNameWhenTheProxyResolvesAndTheAddressOtherwise) {
    NetProxy proxy{NetProxyType::Socks5h, "p", 1080, {}, {}};
    Socks5Handshake named(proxy, ProxyTarget{"site.example", QHostAddress(), 443});
    EXPECT_EQ(named.greeting(), bytes({5, 1, 0}));
    ASSERT_EQ(named.needed(), 2);
    QByteArray send;
    EXPECT_EQ(named.take(bytes({5, 0}), send), ProxyStep::More);
    EXPECT_EQ(send, bytes({5, 1, 0, 3, 12}) + "site.example" + bytes({1, 187}));
    ASSERT_EQ(named.needed(), 4);
    EXPECT_EQ(named.take(bytes({5, 0, 0, 1}), send), ProxyStep::More);
    ASSERT_EQ(named.needed(), 6);  // the bound IPv4 address and port
    EXPECT_EQ(named.take(bytes({127, 0, 0, 2, 0x30, 0x39}), send), ProxyStep::Done);

    proxy.type = NetProxyType::Socks5;
    Socks5Handshake local(proxy, ProxyTarget{"site.example", QHostAddress("10.1.2.3"), 21});
    local.take(bytes({5, 0}), send);
    EXPECT_EQ(send, bytes({5, 1, 0, 1, 10, 1, 2, 3, 0, 21}));
    local.take(bytes({5, 0, 0, 3}), send);
    ASSERT_EQ(local.needed(), 1);  // a bound name: its length first
    local.take(bytes({4}), send);
    ASSERT_EQ(local.needed(), 6);
    EXPECT_EQ(local.take("host" + bytes({0, 1}), send), ProxyStep::Done);

    // No address known: even this proxy gets the name.
    Socks5Handshake unresolved(proxy, ProxyTarget{"ftp.example", QHostAddress(), 21});
    unresolved.take(bytes({5, 0}), send);
    EXPECT_EQ(send, bytes({5, 1, 0, 3, 11}) + "ftp.example" + bytes({0, 21}));
}

TEST(ProxyHandshake, Socks5UserPasswordAndEveryRefusalEndWithTheirReason) {
    const NetProxy proxy{NetProxyType::Socks5h, "p", 1080, "bob", "pw"};
    Socks5Handshake auth(proxy, ProxyTarget{"10.0.0.1", QHostAddress(), 80});
    EXPECT_EQ(auth.greeting(), bytes({5, 2, 0, 2}));
    QByteArray send;
    EXPECT_EQ(auth.take(bytes({5, 2}), send), ProxyStep::More);
    EXPECT_EQ(send, bytes({1, 3}) + "bob" + bytes({2}) + "pw");
    EXPECT_EQ(auth.take(bytes({1, 0}), send), ProxyStep::More);
    EXPECT_EQ(send, bytes({5, 1, 0, 1, 10, 0, 0, 1, 0, 80}));  // an address literal goes as an address

    Socks5Handshake refused(proxy, ProxyTarget{"h", QHostAddress(), 80});
    refused.take(bytes({5, 2}), send);
    EXPECT_EQ(refused.take(bytes({1, 1}), send), ProxyStep::Failed);
    EXPECT_EQ(refused.failure().code, WinSock::AccessDenied);
    EXPECT_EQ(refused.failure().reason, "用户名或密码被拒绝"_gbk);

    Socks5Handshake noUser(NetProxy{NetProxyType::Socks5h, "p", 1080, {}, {}}, ProxyTarget{"h", QHostAddress(), 80});
    EXPECT_EQ(noUser.take(bytes({5, 0xFF}), send), ProxyStep::Failed);
    EXPECT_EQ(noUser.failure().reason, "需要用户名和密码"_gbk);

    Socks5Handshake notSocks(proxy, ProxyTarget{"h", QHostAddress(), 80});
    EXPECT_EQ(notSocks.take("HT", send), ProxyStep::Failed);
    EXPECT_EQ(notSocks.failure().reason, "不是 SOCKS5 代理"_gbk);

    Socks5Handshake target(NetProxy{NetProxyType::Socks5h, "p", 1080, {}, {}}, ProxyTarget{"h", QHostAddress(), 80});
    target.take(bytes({5, 0}), send);
    EXPECT_EQ(target.take(bytes({5, 5, 0, 1}), send), ProxyStep::Failed);
    EXPECT_EQ(target.failure().code, WinSock::ConnectionRefused);
    EXPECT_EQ(target.failure().reason, "Connection refused (SOCKS5 reply 5)");
    EXPECT_TRUE(target.failure().atTarget);
    Socks5Handshake ruleset(NetProxy{NetProxyType::Socks5h, "p", 1080, {}, {}}, ProxyTarget{"h", QHostAddress(), 80});
    ruleset.take(bytes({5, 0}), send);
    EXPECT_EQ(ruleset.take(bytes({5, 2, 0, 1}), send), ProxyStep::Failed);
    EXPECT_EQ(ruleset.failure().reason, "connection not allowed by ruleset (SOCKS5 reply 2)");
    EXPECT_FALSE(ruleset.failure().atTarget);
}

TEST(ProxyHandshake, ConnectAsksForTheTunnelWithCredentialsAndReadsTheReply) {
    HttpConnectHandshake plain(NetProxy{NetProxyType::Http, "p", 3128, {}, {}},
                               ProxyTarget{"site.example", QHostAddress("10.0.0.1"), 443});
    EXPECT_EQ(plain.request(), "CONNECT site.example:443 HTTP/1.1\r\nHost: site.example:443\r\n\r\n");
    EXPECT_EQ(plain.takeLine("HTTP/1.1 100 Continue\r\n"), ProxyStep::More);
    EXPECT_EQ(plain.takeLine("\r\n"), ProxyStep::More);  // an interim reply: the real one follows
    EXPECT_EQ(plain.takeLine("HTTP/1.0 200 Connection established\r\n"), ProxyStep::More);
    EXPECT_EQ(plain.takeLine("Proxy-agent: test\r\n"), ProxyStep::More);
    EXPECT_EQ(plain.takeLine("\r\n"), ProxyStep::Done);

    HttpConnectHandshake withUser(NetProxy{NetProxyType::Http, "p", 3128, "bob", "pw"},
                                  ProxyTarget{QByteArray(), QHostAddress("::1"), 21});
    EXPECT_EQ(withUser.request(),
              "CONNECT [::1]:21 HTTP/1.1\r\nHost: [::1]:21\r\nProxy-Authorization: Basic Ym9iOnB3\r\n\r\n");
    withUser.takeLine("HTTP/1.1 407 Proxy Authentication Required\r\n");
    EXPECT_EQ(withUser.takeLine("\r\n"), ProxyStep::Failed);
    EXPECT_EQ(withUser.failure().code, WinSock::AccessDenied);
    EXPECT_EQ(withUser.failure().reason, "用户名或密码被拒绝 (407 Proxy Authentication Required)"_gbk);

    HttpConnectHandshake gateway(NetProxy{NetProxyType::Http, "p", 3128, {}, {}}, ProxyTarget{"h", QHostAddress(), 80});
    gateway.takeLine("HTTP/1.1 502 Bad Gateway\r\n");
    EXPECT_EQ(gateway.takeLine("\r\n"), ProxyStep::Failed);
    EXPECT_EQ(gateway.failure().reason, "502 Bad Gateway");
    EXPECT_TRUE(gateway.failure().atTarget);

    HttpConnectHandshake garbage(NetProxy{NetProxyType::Http, "p", 3128, {}, {}}, ProxyTarget{"h", QHostAddress(), 80});
    EXPECT_EQ(garbage.takeLine("SSH-2.0-OpenSSH\r\n"), ProxyStep::Failed);
    EXPECT_EQ(garbage.failure().reason, "不是 HTTP 代理"_gbk);
}

TEST(NetRateLimiter, WithoutALimitEverythingPassesAndALimitStartsEmptyAndWakesWaitersInTurn) {
    NetRateLimiter limiter;
    EXPECT_EQ(limiter.Take(1 << 30), 1 << 30);
    EXPECT_EQ(limiter.ReadBufferSize(), 0);

    limiter.SetRate(1000);
    EXPECT_LT(limiter.Take(500), 500);  // no burst at the moment a limit is set
    limiter.SetRate(4'000'000);
    EXPECT_EQ(limiter.ReadBufferSize(), 1'000'000);  // a quarter second of the rate...
    for (int i = 0; i < 4; ++i)
        limiter.AddReader();
    EXPECT_EQ(limiter.ReadBufferSize(), 250'000);  // ...shared by the readers...
    for (int i = 0; i < 40; ++i)
        limiter.AddReader();
    EXPECT_EQ(limiter.ReadBufferSize(), 65536);  // ...with room for a window each
    for (int i = 0; i < 41; ++i)
        limiter.RemoveReader();
    EXPECT_EQ(limiter.Readers(), 3);
    limiter.SetRate(1'000'000);
    QObject first, second;
    QList<int> woken;
    limiter.Wait(&first, [&] { woken << 1; });
    limiter.Wait(&second, [&] { woken << 2; });
    limiter.Wait(&first, [&] { woken << 3; });  // replaces the first wait
    EXPECT_TRUE(limiter.IsWaiting(&first));
    ASSERT_TRUE(WaitFor([&] { return woken.size() == 2; }, 5000));
    EXPECT_EQ(woken, (QList<int>{3, 2}));

    // What is taken is counted once; what is given back is not.
    const qint64 before = limiter.PassedBytes();
    qint64 got = 0;
    ASSERT_TRUE(WaitFor([&] { return (got = limiter.Take(1 << 30)) > 0; }, 5000));
    EXPECT_LE(got, 100000);  // never more than the bucket: a tenth of a second
    limiter.Return(got);
    EXPECT_EQ(limiter.PassedBytes(), before);
    EXPECT_EQ(limiter.Take(got), got);
    EXPECT_EQ(limiter.PassedBytes(), before + got);

    // Lifting the limit wakes the waiters at once (one that is gone is
    // skipped), and everything passes.
    bool lifted = false, gone = false;
    QObject third;
    limiter.SetRate(1);  // a byte a second: they would wait long
    {
        QObject owner;
        limiter.Wait(&owner, [&] { gone = true; });
    }
    limiter.Wait(&third, [&] { lifted = true; });
    limiter.SetRate(0);
    EXPECT_TRUE(WaitFor([&] { return lifted; }, 2000));
    EXPECT_FALSE(gone);
    EXPECT_EQ(limiter.Take(5000), 5000);
}

TEST(TransferPath, TheOptionsBecomeTheConnectorsProxyAndLimits) {
    TransferOptions o;
    o.uploadLimitKBps = 100;
    o.downloadLimitKBps = 2048;
    o.proxy = ProxyOptions{ProxyMode::Socks5, QStringLiteral(" proxy.example "), 0, QStringLiteral("bob")};
    NetConnectorSettings s = ConnectorSettingsFrom(o, "pw");
    EXPECT_EQ(s.uploadBytesPerSecond, 102400);
    EXPECT_EQ(s.downloadBytesPerSecond, 2048 * 1024);
    EXPECT_EQ(s.proxyMode, NetConnectorSettings::ProxyMode::Fixed);
    EXPECT_EQ(s.proxy, (NetProxy{NetProxyType::Socks5h, "proxy.example", 1080, "bob", "pw"}));

    o.proxy = ProxyOptions{ProxyMode::Http, QStringLiteral("[::1]"), 3128, QString()};
    s = ConnectorSettingsFrom(o, "ignored without a user");
    EXPECT_EQ(s.proxy, (NetProxy{NetProxyType::Http, "::1", 3128, {}, {}}));
    o.proxy = ProxyOptions{ProxyMode::Http, QString(), 3128, QString()};
    EXPECT_EQ(ConnectorSettingsFrom(o, {}).proxyMode, NetConnectorSettings::ProxyMode::None);

    NetProxyEnvironment env;
    env.all = "socks5://env-proxy:1";
    o.proxy.mode = ProxyMode::System;
    s = ConnectorSettingsFrom(o, {}, env);
    EXPECT_EQ(s.proxyMode, NetConnectorSettings::ProxyMode::System);
    NetConnector connector(s);
    EXPECT_EQ(connector.ProxyFor("ftp", "ftp.example")->host, "env-proxy");
    EXPECT_EQ(connector.UploadLimiter().Rate(), 102400);
    ApplyTransferOptions(connector, TransferOptions{}, {});
    EXPECT_FALSE(connector.ProxyFor("ftp", "ftp.example"));
    EXPECT_FALSE(connector.UploadLimiter().Limited());
}

}  // namespace
