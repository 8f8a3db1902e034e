/*
 * Asks an UpdateCheck for news and turns its answers into signals and dialogs of the session. A
 * check's result goes through onFinished, which for a release worth announcing queues an entry in
 * mPending and requests the change history; checkWhatsNew queues its entry the same way, and
 * onChangesFetched pairs an answer with the oldest entry. The test-build notice runs apart from
 * this, started by a single-shot timer in the constructor. The commit that last ran and the
 * version last settled are kept in QSettings, so both survive a restart.
 */
#include "appupdates.h"

#include "firmware/firmwarelog.h"
#include "firmware/updatecheck.h"
#include "session/ruxointerface.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSettings>
#include <QTimer>

namespace {
const QString lastRunBuildKey = QStringLiteral("appLastRunBuild");
// Holds the application version whose notice is settled rather than a flag, so another version is
// looked at again.
const QString noticeSeenKey = QStringLiteral("test_notice_seen");
} // namespace

void AppUpdates::install()
{
    RuxoInterface::setUpdateServiceFactory(
        [](RuxoInterface *ruxo) -> UpdateService * { return new AppUpdates(ruxo); });
}

AppUpdates::AppUpdates(RuxoInterface *ruxo)
    : QObject(ruxo)
    , mRuxo(ruxo)
    , mCheck(new UpdateCheck(this))
{
    connect(mCheck, &UpdateCheck::finished, this,
            [this](bool ok, bool newer, const QString &release) { onFinished(ok, newer, release); });
    connect(mCheck, &UpdateCheck::changesFetched, this, &AppUpdates::onChangesFetched);

    // The release site is asked only when update checks are on and a screen
    // shows the answer.
    auto *noticeTimer = new QTimer(this);
    noticeTimer->setObjectName(QStringLiteral("testNoticeTimer"));
    noticeTimer->setSingleShot(true);
    connect(noticeTimer, &QTimer::timeout, this, [this] {
        const QString platform = QGuiApplication::platformName();
        checkTestNotice(UpdateCheck::enabled() && platform != QLatin1String("offscreen") &&
                        platform != QLatin1String("minimal"));
    });
    noticeTimer->start(testNoticeDelayMs);
}

void AppUpdates::checkAppUpdate(bool manual)
{
    // Kept until onFinished, because the answer does not say who asked.
    mManual = manual;
    mCheck->check(mRuxo->preferences()->updateChannel());
}

void AppUpdates::onFinished(bool ok, bool newer, const QString &release)
{
    // An automatic check passes over the release notified last; a manual one announces it again.
    if (ok && newer && (mManual || release != UpdateCheck::lastNotified())) {
        UpdateCheck::setLastNotified(release);
        // Queued before the request goes out: onChangesFetched drops an answer that finds mPending
        // empty.
        mPending.append({Kind::Notice, release});
        mCheck->fetchChanges(mRuxo->preferences()->updateChannel());
    }
    mManual = false;
    Q_EMIT mRuxo->appUpdateChecked(ok, newer, release);
}

void AppUpdates::checkWhatsNew()
{
    QSettings settings;
    // Read before the next line overwrites it. The new commit is stored at once, so the changes
    // are requested only on the first start after the build changed, even if that request fails.
    // An empty value means no build was recorded yet, and nothing is shown.
    const QString last = settings.value(lastRunBuildKey).toString();
    settings.setValue(lastRunBuildKey, mCheck->buildCommit());
    if (!last.isEmpty() && last != mCheck->buildCommit()) {
        mPending.append({Kind::WhatsNew, last});
        mCheck->fetchChanges(mRuxo->preferences()->updateChannel());
    }
}

void AppUpdates::onChangesFetched(bool ok, const QJsonObject &history)
{
    // Every request asks for the same channel's file: the oldest entry takes
    // whichever answer comes first.
    if (mPending.isEmpty())
        return;
    const auto [kind, value] = mPending.takeFirst();
    const QString own = mCheck->buildCommit();
    // The release is announced even when the history could not be fetched, then with empty
    // changes; the what's-new branch stays silent in that case.
    if (kind == Kind::Notice) {
        const QString changes = ok ? UpdateCheck::changesHtml(UpdateCheck::releasesBetween(
                                         history, own, UpdateCheck::releaseCommit(value)))
                                   : QString();
        Q_EMIT mRuxo->appUpdateAvailable(value, UpdateCheck::releasesPage(), changes);
    } else if (ok) {
        // The arguments run from older to newer in both branches: here the stored commit is the
        // older end, for a notice the running build is.
        const QString changes = UpdateCheck::changesHtml(UpdateCheck::releasesBetween(history, value, own));
        if (!changes.isEmpty())
            Q_EMIT mRuxo->appWhatsNew(changes);
    }
}

void AppUpdates::checkTestNotice(bool askServer)
{
    const QString version = QCoreApplication::applicationVersion();
    // The flag covers the time until the answer comes, when nothing is stored yet; a second call
    // would add a second listener.
    if (QSettings().value(noticeSeenKey).toString() == version || mAwaitingRelease)
        return;
    // Not asking does not suppress the notice: it is shown at once, and testNoticeDecided is not
    // emitted.
    if (!askServer) {
        showTestNotice(version);
        return;
    }
    mAwaitingRelease = true;
    // A context object of its own lets this one connection be dropped without touching the
    // constructor's.
    auto *listener = new QObject(this);
    connect(mCheck, &UpdateCheck::channelReleaseChecked, listener,
            [this, listener, version](bool ok, bool isRelease, const QString &channel) {
                if (channel != QLatin1String("stable"))
                    return;
                listener->deleteLater();
                // deleteLater acts only once control is back in the event loop; disconnecting now
                // keeps a further answer from being handled until then.
                QObject::disconnect(mCheck, nullptr, listener, nullptr);
                mAwaitingRelease = false;
                // A failed request counts like "not a release", so the doubt ends in a warning.
                if (ok && isRelease) {
                    QSettings().setValue(noticeSeenKey, version);
                    Q_EMIT mRuxo->testNoticeDecided(false);
                } else {
                    showTestNotice(version);
                    Q_EMIT mRuxo->testNoticeDecided(true);
                }
            });
    mCheck->checkChannelRelease(QStringLiteral("stable"));
}

void AppUpdates::showTestNotice(const QString &version)
{
    QSettings().setValue(noticeSeenKey, version);
    qCDebug(lcFirmware) << "Test-build notice shown for" << version;
    mRuxo->emitMessageDialog(
        tr("Brindlow Tool Test Version"),
        tr("Warning: This is a test version of Brindlow Tool. The included firmwares are NOT compatible with "
           "released firmwares and should only be used with this test version. When using a release version "
           "of Brindlow Tool, the firmware must be upgraded even if the version number is the same."),
        false, false);
}
