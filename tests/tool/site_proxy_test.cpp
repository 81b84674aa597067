// quellix-tool site through real proxies to the demo site, which takes only
// the proxies' connections (--only-from their exit address): a login, an
// upload over FTP (control and passive data connections), the listing and
// the download of the file back, through dante (SOCKS5, with and without a
// user) and tinyproxy (CONNECT with Basic credentials), the password from
// QUELLIX_PROXY_PASSWORD or --proxy-password-file. Then what a user sees
// when the proxy is down, when there is none, and when the password sits
// in the proxy's address.

#include "support/demosite.h"
#include "support/proxyservers.h"
#include "support/scriptedserver.h"
#include "support/sitetool.h"
#include "support/testutil.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

enum class Kind { Socks5, Socks5hWithUser, HttpWithUser };

std::string nameOf(Kind kind) {
    switch (kind) {
    case Kind::Socks5: return "Socks5";
    case Kind::Socks5hWithUser: return "Socks5hWithUserFromTheEnvironment";
    case Kind::HttpWithUser: return "HttpWithUserFromAFile";
    }
    return "unknown";
}

void PrintTo(Kind kind, std::ostream* os) { *os << nameOf(kind); }

class SiteThroughProxy : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(site.isRunning()) << site.errorText().toStdString();
        account = site.account(QStringLiteral("demo"));
    }
    ProcessResult run(const QStringList& args, const QStringList& environment = {}) {
        SiteToolRun how;
        how.password = account.password.toUtf8();
        how.workDir = dir.path();
        how.environment = QProcessEnvironment::systemEnvironment();
        for (const QString& entry : environment)
            how.environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        return RunSiteTool(args + QStringList{QStringLiteral("--site"), QString::fromUtf8(site.siteUrl()),
                                              QStringLiteral("--user"), account.name},
                           how);
    }

    DemoSite site{{QStringLiteral("--big-file-mib"), QStringLiteral("1"), QStringLiteral("--only-from"),
                   QString::fromLatin1(kProxyExitAddress)}};
    DemoAccount account;
    QTemporaryDir dir;
};

class SiteThroughEachProxy : public SiteThroughProxy, public testing::WithParamInterface<Kind> {};

TEST_P(SiteThroughEachProxy, AFileGoesUpIsListedAndComesBackWhole) {
    DanteProxy dante;
    TinyProxy tiny;
    QStringList proxy;
    QStringList environment;
    switch (GetParam()) {
    case Kind::Socks5:
        ASSERT_TRUE(dante.start()) << dante.error().toStdString();
        proxy = {QStringLiteral("--proxy"), QString::fromLatin1(dante.url("socks5"))};
        break;
    case Kind::Socks5hWithUser:
        ASSERT_TRUE(dante.start("proxyuser", "s3cret")) << dante.error().toStdString();
        proxy = {QStringLiteral("--proxy"), QStringLiteral("socks5h://proxyuser@127.0.0.1:%1").arg(dante.port())};
        environment = {QStringLiteral("QUELLIX_PROXY_PASSWORD=s3cret")};
        break;
    case Kind::HttpWithUser:
        ASSERT_TRUE(tiny.start("proxyuser", "s3cret")) << tiny.error().toStdString();
        WriteFileBytes(dir.filePath(QStringLiteral("proxy-password")), "s3cret\n");
        proxy = {QStringLiteral("--proxy"), QStringLiteral("http://proxyuser@127.0.0.1:%1").arg(tiny.port()),
                 QStringLiteral("--proxy-password-file"), dir.filePath(QStringLiteral("proxy-password"))};
        break;
    }

    QByteArray bytes(300000, Qt::Uninitialized);
    QRandomGenerator generator(17);
    for (char& c : bytes)
        c = char(generator.bounded(256));
    WriteFileBytes(dir.filePath(QStringLiteral("through.bin")), bytes);
    const ProcessResult put = run(QStringList{QStringLiteral("put"), dir.filePath(QStringLiteral("through.bin")),
                                              QStringLiteral("--limit-rate"), QStringLiteral("2M")} +
                                      proxy,
                                  environment);
    ASSERT_EQ(put.exitCode, 0) << put.err.constData();
    EXPECT_FALSE(put.err.contains("warning")) << put.err.constData();

    const ProcessResult listing = run(QStringList{QStringLiteral("ls"), QStringLiteral("--json")} + proxy, environment);
    ASSERT_EQ(listing.exitCode, 0) << listing.err.constData();
    QString id;
    for (const QByteArray& line : listing.out.split('\n')) {
        const QJsonObject row = QJsonDocument::fromJson(line).object();
        if (row.value(QStringLiteral("name")).toString() == QStringLiteral("through.bin"))
            id = row.value(QStringLiteral("id")).toString();
    }
    ASSERT_FALSE(id.isEmpty()) << listing.out.constData();

    QTemporaryDir back;
    const ProcessResult get =
        run(QStringList{QStringLiteral("get"), id, QStringLiteral("-o"), back.path()} + proxy, environment);
    ASSERT_EQ(get.exitCode, 0) << get.err.constData();
    EXPECT_TRUE(ReadFileBytes(back.filePath(QStringLiteral("through.bin"))) == bytes);

    const QByteArray proxyLog = GetParam() == Kind::HttpWithUser ? tiny.log() : dante.log();
    EXPECT_TRUE(proxyLog.contains(QByteArray::number(site.ftpPort())));
    EXPECT_TRUE(proxyLog.contains(QByteArray::number(site.httpPort())));
}

INSTANTIATE_TEST_SUITE_P(Proxies, SiteThroughEachProxy,
                         testing::Values(Kind::Socks5, Kind::Socks5hWithUser, Kind::HttpWithUser),
                         [](const testing::TestParamInfo<Kind>& info) { return nameOf(info.param); });

TEST_F(SiteThroughProxy, WithoutTheProxyOrWithItDownTheUserIsToldWhyAndAPasswordInTheAddressIsWarnedAbout) {
    // The site takes only the proxy's connections: directly, it is silent.
    const ProcessResult direct = run({QStringLiteral("ls")});
    EXPECT_EQ(direct.exitCode, 1);
    EXPECT_TRUE(direct.err.startsWith("quellix-tool site ls: the site does not answer")) << direct.err.constData();

    const quint16 down = UnusedPort();
    const ProcessResult refused =
        run({QStringLiteral("ls"), QStringLiteral("--proxy"), QStringLiteral("socks5h://127.0.0.1:%1").arg(down)});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(QString::fromUtf8(refused.err),
              QStringLiteral("quellix-tool site ls: 代理服务器 127.0.0.1:%1 无法连接：Connection refused (Error #10061)\n")
                  .arg(down));

    // The proxy variables hold without --proxy; --proxy none sets them aside.
    const QStringList viaVariable{QStringLiteral("all_proxy=http://127.0.0.1:%1").arg(down)};
    EXPECT_TRUE(run({QStringLiteral("ls")}, viaVariable).err.contains("代理服务器"));
    EXPECT_FALSE(run({QStringLiteral("ls"), QStringLiteral("--proxy"), QStringLiteral("none")}, viaVariable)
                     .err.contains("代理服务器"));

    DanteProxy dante;
    ASSERT_TRUE(dante.start("proxyuser", "s3cret")) << dante.error().toStdString();
    const ProcessResult inAddress = run({QStringLiteral("ls"), QStringLiteral("--proxy"),
                                         QStringLiteral("socks5h://proxyuser:s3cret@127.0.0.1:%1").arg(dante.port())});
    EXPECT_EQ(inAddress.exitCode, 0) << inAddress.err.constData();
    EXPECT_EQ(inAddress.err,
              "quellix-tool site: warning: the proxy password on the command line can be read by other users of this "
              "machine; use QUELLIX_PROXY_PASSWORD or --proxy-password-file\n");
    const ProcessResult wrong = run({QStringLiteral("ls"), QStringLiteral("--proxy"),
                                     QStringLiteral("socks5h://proxyuser@127.0.0.1:%1").arg(dante.port())},
                                    {QStringLiteral("QUELLIX_PROXY_PASSWORD=wrong")});
    EXPECT_EQ(QString::fromUtf8(wrong.err),
              QStringLiteral("quellix-tool site ls: 代理服务器 127.0.0.1:%1 无法连接：用户名或密码被拒绝\n").arg(dante.port()));

    const ProcessResult badRate = run({QStringLiteral("ls"), QStringLiteral("--limit-rate"), QStringLiteral("fast")});
    EXPECT_EQ(badRate.exitCode, 2);
    EXPECT_EQ(badRate.err, "quellix-tool site ls: --limit-rate: 'fast' is not a rate (say 500K or 2M)\n");
}

}  // namespace
