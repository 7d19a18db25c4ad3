// Self-update: the manifest, the version rule, the download with its MD5
// gate, the question, the save, the signature check and the launch.
#include "app/Plovane.h"

#include "app/AppLog.h"
#include "app/MainWindow.h"
#include "app/PlovaneSettings.h"
#include "app/PlovaneUpdateRules.h"
#include "app/UpdateVerifier.h"
#include "app/WindowsPaths.h"

#include "router/Bean.h"
#include "platform/System.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

namespace {

const char kManifestName[] = "update.txt";
const char kSetupFileName[] = "zavmo_update_setup.exe";
// Where the installer grows; never a name that could be launched.
const char kPartFileName[] = "zavmo_update_setup.part";

QString tempFile(const char *name)
{
    return WindowsPaths::tempFolder() + QLatin1Char('/') + QLatin1String(name);
}

// A redirect is not followed: its body is not the file either.
QNetworkReply *getUnredirected(QNetworkAccessManager *manager, const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return manager->get(request);
}

// Takes the finished reply off its holder for deferred deletion; gives it
// back only as a plain 200 answer, anything else is logged with the step's
// own text.
QNetworkReply *takeAnswer(QNetworkReply *&held, const QString &failedText, const QString &refusedText)
{
    QNetworkReply *reply = held;
    held = nullptr;
    if (!reply)
        return nullptr;
    reply->deleteLater();

    if (reply->error() != QNetworkReply::NoError) {
        // Qt's error text quotes the server's reason phrase.
        appLog().debug(QStringLiteral("%1, NetworkError=%2 [%3]")
                           .arg(failedText)
                           .arg(int(reply->error()))
                           .arg(UpdateRules::forLog(reply->errorString())));
        return nullptr;
    }
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = code.isValid() ? code.toInt() : 0;
    if (status != 200) {
        appLog().debug(QStringLiteral("%1, HTTP status %2").arg(refusedText).arg(status));
        return nullptr;
    }
    return reply;
}

} // namespace


namespace {

// Deletes the download, and with it a file it still holds, at the end of a
// step whichever way it ends.
struct DownloadDone {
    QPointer<UpdateDownload> download;
    ~DownloadDone()
    {
        if (download)
            download->deleteLater();
    }
};

} // namespace

// Drains a finished download; a failure it met refuses the step: the
// reply goes and the failure is logged after the step's own text.
bool Plovane::refusedByDownload(UpdateDownload *download, const QString &refusedText)
{
    if (!download)
        return false;
    download->drain();
    if (download->failure().isEmpty() || !m_updateReply)
        return false;
    m_updateReply->deleteLater();
    m_updateReply = nullptr;
    appLog().debug(QStringLiteral("%1, %2").arg(refusedText, download->failure()));
    return true;
}

void Plovane::checkForUpdate()
{
    // The open question holds its installer; a second one would stack.
    if (m_updateReply || m_updateAsking)
        return;
    appLog().debug(QStringLiteral("checking for update now..."));
    const QString host = readOnlySetting(m_settings, SettingKeys::UpdateHost).toString();
    const QUrl url = UpdateRules::fileUrl(host, QString::fromLatin1(kManifestName));
    if (!url.isValid()) {
        appLog().debug(QStringLiteral("update host refused: %1").arg(host));
        return;
    }
    auto *download = new UpdateDownload(m_manifestLimits, this);
    m_updateReply = getUnredirected(m_updateManager, url);
    download->attach(m_updateReply);
    m_updateDownload = download;
    connect(m_updateReply, SIGNAL(finished()), this, SLOT(onUpdateCheckFinished()));
}

void Plovane::onUpdateCheckFinished()
{
    const DownloadDone done{m_updateDownload};
    m_updateDownload.clear();
    if (refusedByDownload(done.download, QStringLiteral("checking update.txt refused")))
        return;
    QNetworkReply *reply = takeAnswer(m_updateReply, QStringLiteral("checking update.txt failed"),
                                      QStringLiteral("checking update.txt refused"));
    if (!reply || !done.download)
        return;
    appLog().debug(QStringLiteral("checking update.txt, file downloaded successfully"));
    const UpdateRules::Manifest manifest = UpdateRules::readManifest(done.download->body());
    appLog().debug(QStringLiteral("update.txt line: %1").arg(UpdateRules::forLog(manifest.line)));

    if (manifest.fieldCount != 3) {
        appLog().debug(QStringLiteral("update.txt line invalid format %1").arg(manifest.fieldCount));
        return;
    }
    m_newVersion = manifest.version;
    const QString own = QCoreApplication::applicationVersion();
    const qint64 order = UpdateRules::compareVersions(own, m_newVersion);
    // In one pass: the server's version may itself hold a "%1".
    appLog().debug(QStringLiteral("compare %1 vs %2 [%3]")
                       .arg(own, UpdateRules::forLog(m_newVersion), QString::number(order)));
    if (order >= 0)
        return;

    const QString fileName = manifest.fileName;
    const QUrl url = UpdateRules::isSafeFileName(fileName)
                         ? UpdateRules::fileUrl(readOnlySetting(m_settings, SettingKeys::UpdateHost).toString(),
                                                fileName)
                         : QUrl();
    if (!url.isValid()) {
        appLog().debug(QStringLiteral("update file name refused: %1").arg(UpdateRules::forLog(fileName)));
        return;
    }
    m_updateMd5 = manifest.md5;
    appLog().debug(QStringLiteral("downloading file: %1").arg(UpdateRules::forLog(fileName)));
    auto *download = new UpdateDownload(m_installerLimits, this);
    QString error;
    const QString part = tempFile(kPartFileName);
    if (!download->openFile(part, &error)) {
        appLog().debug(QStringLiteral("update file refused, cannot open %1: %2").arg(part, error));
        delete download;
        return;
    }
    m_updateReply = getUnredirected(m_updateManager, url);
    download->attach(m_updateReply);
    m_updateDownload = download;
    connect(m_updateReply, SIGNAL(finished()), this, SLOT(onUpdateDownloadFinished()));
    connect(m_updateReply, SIGNAL(downloadProgress(qint64, qint64)), this,
            SLOT(onUpdateDownloadProgress(qint64, qint64)));
}

void Plovane::onUpdateDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (bytesTotal > 0) {
        appLog().debug(QStringLiteral("update download progress: %1 %2 %3%")
                           .arg(bytesReceived)
                           .arg(bytesTotal)
                           .arg(double(bytesReceived) * 100.0 / double(bytesTotal), 0, 'f', 2));
    } else {
        appLog().debug(QStringLiteral("update download progress: %1").arg(bytesReceived));
    }
}

void Plovane::onUpdateDownloadFinished()
{
    const DownloadDone done{m_updateDownload};
    m_updateDownload.clear();
    if (refusedByDownload(done.download, QStringLiteral("update file refused")))
        return;
    QNetworkReply *reply = takeAnswer(m_updateReply, QStringLiteral("update file downloading failed"),
                                      QStringLiteral("update file refused"));
    if (!reply || !done.download)
        return;
    appLog().debug(QStringLiteral("update file downloaded successfully"));
    const QString part = done.download->filePath();
    if (!done.download->closeFile()) {
        appLog().debug(QStringLiteral("update file refused, cannot write %1").arg(part));
        return;
    }
    const QByteArray digest = done.download->md5Hex();
    appLog().debug(QStringLiteral("compare hash: %1 vs %2")
                       .arg(QString::fromLatin1(digest), UpdateRules::forLog(QString::fromUtf8(m_updateMd5))));
    if (digest != m_updateMd5) {
        appLog().debug(QStringLiteral("hash does not match!!"));
        return;
    }

    // On the heap and guarded: the main window, its parent, may go while
    // the box's own loop runs.
    QPointer<QMessageBox> box = new QMessageBox(m_mainWindow);
    box->setWindowTitle(QCoreApplication::applicationName());
    box->setWindowModality(Qt::WindowModal);
    // The version comes from the server: shown as text, never as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(text(110050).arg(m_newVersion));
    QPushButton *ok = box->addButton(text(110002), QMessageBox::AcceptRole);
    QPushButton *later = box->addButton(text(110001), QMessageBox::RejectRole);
    box->setEscapeButton(later);
    m_updateAsking = true;
    box->exec();
    m_updateAsking = false;
    // Only an explicit OK goes on; Later, Escape and a box closed any other
    // way save nothing.
    const bool accepted = box && box->clickedButton() == ok;
    delete box.data();
    if (!accepted || !done.download) {
        appLog().debug(QStringLiteral("update declined"));
        return;
    }

    const QString path = tempFile(kSetupFileName);
    const QFileInfo target(path);
    if (target.isSymLink() || (target.exists() && !target.isFile())) {
        appLog().debug(QStringLiteral("update file refused, target is not a regular file: %1").arg(path));
        return;
    }
    // Checked where it lies: these bytes, renamed, are the ones launched.
    const long trust = UpdateVerifier::verifyFile(part);
    if (trust != 0) {
        appLog().debug(QStringLiteral("update file refused, signature not trusted [0x%1]")
                           .arg(quint32(trust), 8, 16, QLatin1Char('0')));
        return;
    }
    // The launchable name appears only whole, by the rename; an earlier
    // installer of that name goes first (a rename never replaces here).
    if (target.exists() && !QFile::remove(path)) {
        appLog().debug(QStringLiteral("update file refused, cannot replace %1").arg(path));
        return;
    }
    if (!QFile::rename(part, path)) {
        appLog().debug(QStringLiteral("update file refused, cannot save %1").arg(path));
        return;
    }
    done.download->keepFile();
    if (m_bean && m_bean->system())
        m_bean->system()->runUpdateSetup(m_mainWindow, path);
}
