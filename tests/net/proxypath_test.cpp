// The network components through real proxies to real servers: dante
// (SOCKS5, names resolved here or by the proxy, with and without a user) and
// tinyproxy (HTTP CONNECT with Basic credentials) in front of nginx over TLS
// and pyftpdlib requiring explicit TLS. The servers accept only the proxies'
// exit address, so a connection that went around the proxy is refused; TLS
// is verified against the servers' own name. Then the failures: a proxy that
// is down, silent or refuses the credentials ends the request with a message
// naming it, in bounded time.

#include "net/ftpclient.h"
#include "net/httpcli.h"
#include "net/multipartdownloader.h"
#include "net/nestedwait.h"
#include "net/netconnector.h"
#include "support/nginxserver.h"
#include "support/proxyservers.h"
#include "support/pyftpserver.h"
#include "support/scriptedserver.h"
#include "support/testutil.h"
#include "text/gbk.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    return WaitWhileProcessingEvents(condition, [&] { return clock.elapsed() >= timeoutMs; }, 100) ==
           WaitOutcome::Done;
}

QByteArray randomBytes(qsizetype size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

const QByteArray kOnlyTheProxy = QByteArray("    allow ") + kProxyExitAddress + ";\n    deny all;\n";

struct HttpResult {
    quint16 errCode = 0xffff;
    int status = 0;
    QByteArray reason;
    QByteArray body;
    bool proxyFailed = false;
};

HttpResult httpGet(const QByteArray& url, NetConnector* connector, const QString& caFile = QString()) {
    THttpCli http;
    http.Connector = connector;
    if (!caFile.isEmpty())
        http.AddTrustedCertificates(caFile);
    QBuffer received;
    received.open(QIODevice::ReadWrite);
    http.ReceiveStream = &received;
    HttpResult result;
    bool done = false;
    http.OnRequestDone = [&](THttpCli& sender, THttpRequest, quint16 errCode) {
        done = true;
        result.errCode = errCode;
        result.status = sender.StatusCode();
        result.reason = sender.ReasonPhrase();
        result.proxyFailed = sender.ProxyFailed();
    };
    http.URL = url;
    http.GetASync();
    EXPECT_TRUE(waitUntil([&] { return done; }, 30000));
    result.body = received.data();
    return result;
}

enum class Kind { Socks5, Socks5hWithUser, HttpWithUser };

std::string nameOf(Kind kind) {
    switch (kind) {
    case Kind::Socks5: return "Socks5ResolvingHere";
    case Kind::Socks5hWithUser: return "Socks5hWithUser";
    case Kind::HttpWithUser: return "HttpConnectWithUser";
    }
    return "unknown";
}

std::string kindName(const testing::TestParamInfo<Kind>& info) { return nameOf(info.param); }

void PrintTo(Kind kind, std::ostream* os) { *os << nameOf(kind); }

class ThroughProxy : public testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        document_ = randomBytes(700001, 7);
        WriteFileBytes(root_.filePath(QStringLiteral("doc.bin")), document_);
        ASSERT_TRUE(nginx_.start(root_.path(), true, kOnlyTheProxy)) << nginx_.error().toStdString();

        QString error;
        ASSERT_TRUE(MakeSelfSignedCertificate(ftpCert(), keys_.filePath(QStringLiteral("key.pem")), error))
            << error.toStdString();
        ftpServer_ = std::make_unique<PyFtpServer>(
            "quellix", "secret",
            QStringList{QStringLiteral("--tls-cert"), ftpCert(), QStringLiteral("--tls-key"),
                        keys_.filePath(QStringLiteral("key.pem")), QStringLiteral("--tls-required"),
                        QStringLiteral("--only-from"), QString::fromLatin1(kProxyExitAddress)});
        ASSERT_TRUE(ftpServer_->isRunning()) << ftpServer_->error().constData();

        NetConnectorSettings settings;
        settings.proxyMode = NetConnectorSettings::ProxyMode::Fixed;
        switch (GetParam()) {
        case Kind::Socks5:
            ASSERT_TRUE(dante_.start()) << dante_.error().toStdString();
            settings.proxy = *ParseProxyUrl(dante_.url("socks5"));
            break;
        case Kind::Socks5hWithUser:
            ASSERT_TRUE(dante_.start("proxyuser", "s3cret")) << dante_.error().toStdString();
            settings.proxy = *ParseProxyUrl("socks5h://proxyuser:s3cret@127.0.0.1:" + QByteArray::number(dante_.port()));
            break;
        case Kind::HttpWithUser:
            ASSERT_TRUE(tiny_.start("proxyuser", "s3cret")) << tiny_.error().toStdString();
            settings.proxy = *ParseProxyUrl("http://proxyuser:s3cret@127.0.0.1:" + QByteArray::number(tiny_.port()));
            break;
        }
        connector_.Apply(settings);
    }

    QString ftpCert() const { return keys_.filePath(QStringLiteral("cert.pem")); }

    void setUpFtp(TFtpClient& ftp) {
        ftp.HostName = "localhost";
        ftp.Port = QByteArray::number(ftpServer_->port());
        ftp.UserName = "quellix";
        ftp.PassWord = "secret";
        ftp.HostDirName = "/";
        ftp.Timeout = 20;
        ftp.Passive = true;
        ftp.TlsMode = TFtpTlsMode::Required;
        ftp.Connector = &connector_;
        ASSERT_EQ(ftp.AddTrustedCertificates(ftpCert()), 1);
    }

    QTemporaryDir root_, keys_, local_;
    QByteArray document_;
    NginxServer nginx_;
    std::unique_ptr<PyFtpServer> ftpServer_;
    DanteProxy dante_;
    TinyProxy tiny_;
    NetConnector connector_;
};

// A request, a two-range download and a store over TLS, each verified for
// the server's name; the same request without the proxy is refused.
TEST_P(ThroughProxy, HttpsRequestsRangesAndAnFtpsStoreArriveWholeAndOnlyThroughTheProxy) {
    const QByteArray url = nginx_.baseUrl() + "/doc.bin";
    const HttpResult direct = httpGet(url, nullptr, nginx_.certificateFile());
    EXPECT_EQ(direct.status, 403);  // the server refuses what did not come through the proxy

    const HttpResult viaProxy = httpGet(url, &connector_, nginx_.certificateFile());
    EXPECT_EQ(viaProxy.errCode, 0) << viaProxy.reason.constData();
    EXPECT_EQ(viaProxy.status, 200);
    EXPECT_TRUE(viaProxy.body == document_);
    const HttpResult untrusted = httpGet(url, &connector_);
    EXPECT_EQ(untrusted.status, 404);
    EXPECT_TRUE(untrusted.reason.startsWith("TLS certificate rejected")) << untrusted.reason.constData();

    TMultipartHttpDownloader downloader;
    downloader.Connector = &connector_;
    downloader.URL = url;
    downloader.PartCount = 2;
    QFile target(local_.filePath(QStringLiteral("doc.bin")));
    ASSERT_TRUE(target.open(QIODevice::ReadWrite));
    downloader.FileStream = &target;
    int downloadCode = 0;
    QByteArray downloadReason;
    downloader.OnRequestDone = [&](TMultipartHttpDownloader&, int code, const QByteArray& reason) {
        downloadCode = code;
        downloadReason = reason;
    };
    downloader.ExtraCaCertificates = QSslCertificate::fromPath(nginx_.certificateFile());
    downloader.Start();
    ASSERT_TRUE(waitUntil([&] { return downloadCode != 0; }, 30000));
    EXPECT_EQ(downloadCode, 200) << downloadReason.constData();
    EXPECT_TRUE(ReadFileBytes(target.fileName()) == document_);

    TFtpClient ftp;
    setUpFtp(ftp);
    QList<quint16> codes;
    ftp.OnRequestDone = [&](TFtpClient&, TFtpRequest, quint16 code) { codes.append(code); };
    ASSERT_TRUE(ftp.Open()) << ftp.ErrorMessage().constData();
    EXPECT_TRUE(ftp.TlsActive());
    ASSERT_TRUE(ftp.User() && ftp.Pass() && ftp.Cwd() && ftp.TypeSet()) << ftp.ErrorMessage().constData();
    const QByteArray upload = randomBytes(500000, 11);
    WriteFileBytes(local_.filePath(QStringLiteral("up.bin")), upload);
    ftp.LocalFileName = local_.filePath(QStringLiteral("up.bin"));
    ftp.HostFileName = "up.bin";
    const qsizetype before = codes.size();
    ftp.PutAsync();
    ASSERT_TRUE(waitUntil([&] { return codes.size() > before; }, 30000));
    EXPECT_EQ(codes.last(), 0) << ftp.ErrorMessage().constData();
    EXPECT_TRUE(ReadFileBytes(ftpServer_->filePath(QStringLiteral("up.bin"))) == upload);

    // The server could not reach back through the proxy: active mode is
    // refused before anything is sent.
    ftp.Passive = false;
    EXPECT_THROW(ftp.PutAsync(), FtpException);
    EXPECT_TRUE(ftp.ErrorMessage().contains("; use passive mode")) << ftp.ErrorMessage().constData();
    EXPECT_TRUE(ftp.Quit());
    EXPECT_FALSE(ftpServer_->commands().contains("PORT"));

    // The proxy's own log names both servers.
    const QByteArray proxyLog = GetParam() == Kind::HttpWithUser ? tiny_.log() : dante_.log();
    EXPECT_TRUE(proxyLog.contains(QByteArray::number(nginx_.port()))) << proxyLog.constData();
    EXPECT_TRUE(proxyLog.contains(QByteArray::number(ftpServer_->port())));
}

INSTANTIATE_TEST_SUITE_P(Proxies, ThroughProxy,
                         testing::Values(Kind::Socks5, Kind::Socks5hWithUser, Kind::HttpWithUser), kindName);

// A proxy that is down, one that accepts and stays silent, and ones that
// refuse the credentials: the request ends with a message that names the
// proxy, the FTP client's as its failure text, within the time limit.
TEST(ProxyFailures, DownSilentOrRefusingProxiesEndTheRequestWithAMessageNamingThem) {
    NetConnector connector;
    connector.ProxyTimeoutMs = 500;
    NetConnectorSettings settings;
    settings.proxyMode = NetConnectorSettings::ProxyMode::Fixed;

    const quint16 unused = UnusedPort();
    settings.proxy = NetProxy{NetProxyType::Http, "127.0.0.1", unused, {}, {}};
    connector.Apply(settings);
    HttpResult r = httpGet("http://site.example/file", &connector);
    EXPECT_EQ(r.errCode, 10061);
    EXPECT_TRUE(r.proxyFailed);
    EXPECT_EQ(FromGbk(r.reason), QStringLiteral("代理服务器 127.0.0.1:%1 无法连接：Connection refused (Error #10061)")
                                     .arg(unused));

    ScriptedServer silent;
    settings.proxy = NetProxy{NetProxyType::Socks5h, "127.0.0.1", silent.port(), {}, {}};
    connector.Apply(settings);
    TFtpClient ftp;
    ftp.Connector = &connector;
    ftp.HostName = "ftp.example";
    ftp.Port = "21";
    ftp.Timeout = 20;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(ftp.Open());
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_EQ(FromGbk(ftp.ErrorMessage()),
              QStringLiteral("500 Connect error - 代理服务器 127.0.0.1:%1 无法连接：Connection timed out (Error #10060)")
                  .arg(silent.port()));

    DanteProxy dante;
    ASSERT_TRUE(dante.start("proxyuser", "s3cret")) << dante.error().toStdString();
    settings.proxy = NetProxy{NetProxyType::Socks5h, "127.0.0.1", dante.port(), "proxyuser", "wrong"};
    connector.Apply(settings);
    r = httpGet("http://127.0.0.1:9/", &connector);
    EXPECT_EQ(FromGbk(r.reason),
              QStringLiteral("代理服务器 127.0.0.1:%1 无法连接：用户名或密码被拒绝").arg(dante.port()));
    settings.proxy.user.clear();
    connector.Apply(settings);
    r = httpGet("http://127.0.0.1:9/", &connector);
    EXPECT_EQ(FromGbk(r.reason), QStringLiteral("代理服务器 127.0.0.1:%1 无法连接：需要用户名和密码").arg(dante.port()));

    TinyProxy tiny;
    ASSERT_TRUE(tiny.start("proxyuser", "s3cret")) << tiny.error().toStdString();
    settings.proxy = NetProxy{NetProxyType::Http, "127.0.0.1", tiny.port(), "proxyuser", "wrong"};
    connector.Apply(settings);
    r = httpGet("http://127.0.0.1:9/", &connector);
    EXPECT_TRUE(FromGbk(r.reason).startsWith(QStringLiteral("代理服务器 127.0.0.1:%1 无法连接：用户名或密码被拒绝 (40")
                                                  .arg(tiny.port())))
        << FromGbk(r.reason).toStdString();

    // Reached, but the proxy cannot reach the server: that is said too.
    settings.proxy.password = "s3cret";
    connector.Apply(settings);
    r = httpGet("http://127.0.0.1:" + QByteArray::number(UnusedPort()) + "/", &connector);
    EXPECT_TRUE(FromGbk(r.reason).startsWith(QStringLiteral("代理服务器 127.0.0.1:%1 无法连接到 127.0.0.1:").arg(tiny.port())))
        << FromGbk(r.reason).toStdString();
}

}  // namespace
