#ifndef BRINDLOW_SESSION_CONFIGRESTORERUN_H
#define BRINDLOW_SESSION_CONFIGRESTORERUN_H

#include "config/configparams.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>

class Commands;

// Writes the motor and then the app configuration the session holds back to
// a board, waits for each acknowledgement, reads both back and reports in one
// summary whether the board holds what was restored. It follows the board to
// the CAN id the restored settings gave it, and writes everything once more
// when the board seems to limit a value. Driven by a step timer and the
// command layer's signals; it always ends, and deletes itself after
// reporting.
class ConfigRestoreRun : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(bool ok, const QString &summary, const QStringList &differing)>;
    // Whether the board now at `canId` is the one restored; the run follows
    // it there only then.
    using FollowCheck = std::function<bool(int canId)>;

    ConfigRestoreRun(QObject *parent, Commands *commands, ConfigParams *mcLive, ConfigParams *appLive,
                     const QStringList &mcNames, const QStringList &appNames, int stepMs, Done done);

    void setFollowCheck(FollowCheck check) { mFollowCheck = std::move(check); }
    void start();

private:
    enum Phase { Written = 0, Pausing = 1, ReadingBack = 2, Finished = 3 };

    // The command layer matched an acknowledgement to configuration write
    // `write`.
    void acknowledged(int write);
    void stepTimedOut();
    void nextHalf();
    void readBack(int half);
    void finish();
    void followCanId();
    // Every write sends the values wanted, whatever a read meanwhile put in
    // the live set.
    void write(int half);
    bool stillOnTarget() const;

    Commands *mCommands;
    Done mDone;
    int mStepMs;
    std::array<ConfigParams *, 2> mLive;
    std::array<QStringList, 2> mNames;
    std::array<ConfigParams, 2> mWanted;
    std::array<bool, 2> mAcked{};
    std::array<bool, 2> mUnread{};
    std::array<QStringList, 2> mDiffering;
    // The numbers of this half's writes (retries included) still waiting
    // for an acknowledgement (Commands::lastConfigWrite).
    QList<int> mWrites;
    bool mRewritten = false;
    int mCanId = -1;
    std::array<bool, 2> mFirstAcked{};
    std::array<ConfigParams, 2> mFirstRead;
    QTimer mTimer;
    int mPhase = Written;
    int mHalf = 0;
    int mAttempts = 0;
    FollowCheck mFollowCheck;
};

#endif // BRINDLOW_SESSION_CONFIGRESTORERUN_H
