#ifndef BRINDLOW_FIRMWARE_APPUPDATES_H
#define BRINDLOW_FIRMWARE_APPUPDATES_H

#include "session/updateservice.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class RuxoInterface;
class UpdateCheck;

// The session's update checks: tells the user once per release that a newer
// build is out, shows after an update what changed since the build that ran
// before, and warns once per build that a test build's firmware must not be
// mixed with released firmware. Reports through the session's signals.
class AppUpdates : public QObject, public UpdateService
{
    Q_OBJECT

public:
    // The test-build notice is decided this long after the session starts.
    static constexpr int testNoticeDelayMs = 1000;

    // Installs the checks into every session created from now on.
    static void install();

    explicit AppUpdates(RuxoInterface *ruxo);

    void checkAppUpdate(bool manual) override;
    void checkWhatsNew() override;
    void checkTestNotice(bool askServer) override;

    UpdateCheck *updateCheck() const { return mCheck; }

private:
    void onFinished(bool ok, bool newer, const QString &release);
    void onChangesFetched(bool ok, const QJsonObject &history);
    void showTestNotice(const QString &version);

    enum class Kind { Notice, WhatsNew };
    RuxoInterface *mRuxo;
    UpdateCheck *mCheck;
    bool mManual = false;
    // Changes requests in flight, oldest first: the release to announce, or
    // the commit of the build that ran before.
    QList<QPair<Kind, QString>> mPending;
    bool mAwaitingRelease = false;
};

#endif // BRINDLOW_FIRMWARE_APPUPDATES_H
