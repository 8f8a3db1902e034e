/*
 * Writes two configuration halves, motor (index 0) then app (index 1), to a board, reads both back
 * and compares them with copies taken at construction. The step timer and the command layer's
 * signals drive the run: acknowledgements, timeouts and read-backs all lead through nextHalf(),
 * which orders the steps write 0, write 1, read 0, read 1, and then calls finish(). That either
 * starts one second round of the same steps or reports the result. The live sets are shared with
 * the command layer and overwritten by reads, so the wanted copies are the reference throughout.
 */
#include "configrestorerun.h"

#include "commands/commands.h"
#include "config/migration/configmigration.h"
#include "session/sessionlog.h"

namespace {

const QString controllerIdName = QStringLiteral("controller_id");
constexpr int writeAttempts = 4;    // one write and three retries
constexpr int readBackAttempts = 3; // requests of one read-back
constexpr int namesShown = 8;

// The problem texts begin in lower case so that they can be joined in any order; only the finished
// summary gets its capital here. Empty text is returned unchanged.
QString upperFirst(QString text)
{
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

} // namespace

ConfigRestoreRun::ConfigRestoreRun(QObject *parent, Commands *commands, ConfigParams *mcLive,
                                   ConfigParams *appLive, const QStringList &mcNames,
                                   const QStringList &appNames, int stepMs, Done done)
    : QObject(parent)
    , mCommands(commands)
    , mDone(std::move(done))
    , mStepMs(stepMs)
    , mLive{mcLive, appLive}
    , mNames{mcNames, appNames}
{
    // Copies, because each read-back later overwrites the live sets these values come from.
    mWanted[0] = *mcLive;
    mWanted[1] = *appLive;
    // The target is noted once, with -1 for the board reached without CAN forwarding, so that
    // stillOnTarget() can tell when something else has switched it.
    mCanId = mCommands->getSendCan() ? mCommands->getCanSendId() : -1;
    mTimer.setSingleShot(true);
    mTimer.setTimerType(Qt::PreciseTimer);
    connect(&mTimer, &QTimer::timeout, this, &ConfigRestoreRun::stepTimedOut);
    // Only an acknowledgement the command layer gives to one of this run's
    // own writes counts: the late second acknowledgement of an earlier write
    // (another board's) must not confirm a write that went unanswered.
    connect(mCommands, &Commands::configWriteAcknowledged, this, &ConfigRestoreRun::acknowledged);
    // These signals do not say who asked for the read; readBack() ignores those that arrive
    // outside its phase or for the other half.
    connect(mCommands, &Commands::mcConfigReadFromDevice, this, [this] { readBack(0); });
    connect(mCommands, &Commands::appConfigReadFromDevice, this, [this] { readBack(1); });
}

void ConfigRestoreRun::start()
{
    write(0);
    mTimer.start(mStepMs);
}

// Puts the wanted values back into the live set first, since that is the set the command layer
// sends, then notes the number of the write. If the number has not changed, nothing is noted, no
// acknowledgement can match, and the step timer leads to a retry.
void ConfigRestoreRun::write(int half)
{
    ConfigParams &wanted = mWanted[half];
    ConfigParams *live = mLive[half];
    for (const QString &name : wanted.getSerializeOrder()) {
        if (live->hasParam(name))
            live->updateParamFromOther(name, wanted.getParamCopy(name));
    }
    const int before = mCommands->lastConfigWrite();
    if (half == 0)
        mCommands->setMcconf(false);
    else
        mCommands->setAppConf();
    if (mCommands->lastConfigWrite() != before)
        mWrites.append(mCommands->lastConfigWrite());
}

bool ConfigRestoreRun::stillOnTarget() const
{
    if (mCanId < 0)
        return !mCommands->getSendCan();
    return mCommands->getSendCan() && mCommands->getCanSendId() == mCanId;
}

void ConfigRestoreRun::acknowledged(int write)
{
    // An acknowledgement that comes during the pause before a retry still counts, and saves that
    // retry.
    if (mPhase != Written && mPhase != Pausing)
        return;
    // The list holds the numbers of the first write and its retries, so a late answer to an
    // earlier attempt confirms the half too.
    if (!mWrites.contains(write))
        return;
    mWrites.clear();
    mTimer.stop();
    mAcked[mHalf] = true;
    // Must come before nextHalf(), which sends the first read-back request: that request has to go
    // to the board's new id.
    if (mHalf == 1)
        followCanId();
    nextHalf();
}

void ConfigRestoreRun::followCanId()
{
    // The id can only have moved if the board is reached over CAN and the id was among the
    // restored app settings.
    if (!mCommands->getSendCan() || !mNames[1].contains(controllerIdName) ||
        !mWanted[1].hasParam(controllerIdName)) {
        return;
    }
    const int id = mWanted[1].getParamInt(controllerIdName);
    const int now = mCommands->getCanSendId();
    if (id < 0 || id > 254 || id == now)
        return;
    // Another board may answer at that id: follow only the one restored.
    if (mFollowCheck && !mFollowCheck(id)) {
        qCDebug(lcSession) << "The restored settings gave the board CAN id" << id
                           << "but another board answers there; staying at" << now;
        return;
    }
    qCDebug(lcSession).noquote()
        << QStringLiteral(
               "The restored settings moved the board from CAN id %1 to %2; reading it back there.")
               .arg(now)
               .arg(id);
    mCommands->setSendCan(true, id);
    // Kept in step with the command layer, or stillOnTarget() would take the run's own move for a
    // change of target.
    mCanId = id;
}

void ConfigRestoreRun::stepTimedOut()
{
    switch (mPhase) {
    case Written:
        // A half that is never acknowledged does not end the run: its mAcked flag stays false and
        // the read-back decides whether the board holds it.
        if (++mAttempts >= writeAttempts) {
            nextHalf();
            return;
        }
        mPhase = Pausing;
        // The pause doubles with each retry: with a step of 2000 ms it is 400, 800 and then 1600
        // ms.
        mTimer.start((mStepMs / 5) << (mAttempts - 1));
        return;
    case Pausing:
        mPhase = Written;
        write(mHalf);
        mTimer.start(mStepMs);
        return;
    case ReadingBack:
        if (++mAttempts >= readBackAttempts) {
            // With nothing to compare, every restored name of the half counts as differing, and
            // mUnread makes the summary say that it is unknown.
            mDiffering[mHalf] = mNames[mHalf];
            mUnread[mHalf] = true;
            nextHalf();
            return;
        }
        if (mHalf == 0)
            mCommands->getMcconf();
        else
            mCommands->getAppConf();
        mTimer.start(mStepMs);
        return;
    default:
        return;
    }
}

// Moves on whether the last step succeeded or ran out of attempts. Attempts and write numbers
// start afresh, so an acknowledgement meant for the motor half cannot confirm the app half.
void ConfigRestoreRun::nextHalf()
{
    mTimer.stop();
    mAttempts = 0;
    mWrites.clear();
    if (mHalf == 1) {
        if (mPhase == ReadingBack) {
            finish();
            return;
        }
        mPhase = ReadingBack;
        mHalf = 0;
        mCommands->getMcconf();
    } else {
        mHalf = 1;
        if (mPhase == ReadingBack) {
            mCommands->getAppConf();
        } else {
            mPhase = Written;
            write(1);
        }
    }
    mTimer.start(mStepMs);
}

void ConfigRestoreRun::readBack(int half)
{
    if (mPhase != ReadingBack || half != mHalf)
        return;
    mDiffering[half] = ConfigMigration::differing(mNames[half], mWanted[half], *mLive[half]);
    nextHalf();
}

void ConfigRestoreRun::finish()
{
    const auto limited = [this](int half, const QString &name, ConfigParams &first) {
        return ConfigMigration::boardLimited(mWanted[half].getParamCopy(name), first.getParamCopy(name),
                                             mLive[half]->getParamCopy(name));
    };

    // A second round needs the same target and happens at most once, because mRewritten stays set.
    if (!mRewritten && stillOnTarget()) {
        bool anyLimited = false;
        for (int h = 0; h < 2 && !anyLimited; ++h) {
            // Without an acknowledgement, a difference may only mean that the write never arrived,
            // which says nothing about a limit.
            if (mUnread[h] || !mAcked[h])
                continue;
            for (const QString &name : std::as_const(mDiffering[h])) {
                if (limited(h, name, *mLive[h])) {
                    anyLimited = true;
                    break;
                }
            }
        }
        if (anyLimited) {
            mRewritten = true;
            for (int h = 0; h < 2; ++h) {
                // Kept for comparison, as the second read-back replaces the live values.
                mFirstRead[h] = *mLive[h];
                mFirstAcked[h] = mAcked[h];
                mAcked[h] = false;
                mUnread[h] = false;
                mDiffering[h].clear();
            }
            mPhase = Written;
            mHalf = 0;
            mAttempts = 0;
            write(0);
            mTimer.start(mStepMs);
            return;
        }
    }

    mPhase = Finished;
    static const char *const what[2] = {QT_TR_NOOP("motor configuration"), QT_TR_NOOP("app configuration")};

    QStringList limitedTexts;
    if (mRewritten && stillOnTarget()) {
        for (int h = 0; h < 2; ++h) {
            // A limit is only believed when both rounds were acknowledged and the second was read
            // back.
            if (mUnread[h] || !mAcked[h] || !mFirstAcked[h])
                continue;
            QStringList stillDiffering;
            for (const QString &name : std::as_const(mDiffering[h])) {
                if (limited(h, name, mFirstRead[h])) {
                    limitedTexts.append(tr("%1 (written %2, reads back %3)")
                                            .arg(name,
                                                 ConfigMigration::valueText(mWanted[h].getParamCopy(name)),
                                                 ConfigMigration::valueText(mLive[h]->getParamCopy(name))));
                } else {
                    stillDiffering.append(name);
                }
            }
            // Limited settings leave the list, so they neither fail the run nor reach the caller
            // as differing.
            mDiffering[h] = stillDiffering;
        }
        if (!limitedTexts.isEmpty()) {
            qCWarning(lcSession).noquote()
                << QStringLiteral(
                       "The board limits this: it stores another value than was restored, the same "
                       "each time it is written: %1")
                       .arg(limitedTexts.join(QStringLiteral(", ")));
        }
    }

    const QStringList differing = mDiffering[0] + mDiffering[1];
    QStringList problems;
    for (int h = 0; h < 2; ++h) {
        const QString half = tr(what[h]);
        if (mUnread[h]) {
            problems.append(tr("the %1 could not be read back, so it is not known to be there").arg(half));
        } else if (!mDiffering[h].isEmpty()) {
            QString names = mDiffering[h].mid(0, namesShown).join(QStringLiteral(", "));
            // With 11 differing settings, 8 are named and "and 3 more" follows.
            if (mDiffering[h].size() > namesShown)
                names += QStringLiteral(", ") + tr("and %1 more").arg(mDiffering[h].size() - namesShown);
            problems.append(tr("the board does not hold %1 restored setting(s) of the %2: %3")
                                .arg(mDiffering[h].size())
                                .arg(half, names));
        }
    }

    QString summary;
    const QString limitedList = limitedTexts.join(QStringLiteral(", "));
    if (problems.isEmpty()) {
        summary =
            limitedTexts.isEmpty()
                ? tr("The restored settings were read back from the board, and are all there.")
                : tr("The restored settings were read back from the board, and are all there but %1 the "
                     "board limits: %2.")
                      .arg(limitedTexts.size())
                      .arg(limitedList);
        for (int h = 0; h < 2; ++h) {
            // An acknowledgement from either round is enough.
            if (!mAcked[h] && !(mRewritten && mFirstAcked[h]))
                summary += QLatin1Char(' ') +
                           tr("The %1 was not acknowledged, but the board holds it.").arg(tr(what[h]));
        }
    } else {
        summary = upperFirst(problems.join(QStringLiteral("; "))) + QStringLiteral(". ") +
                  tr("Write it again from a backup, or restore the settings by hand.");
        if (!limitedTexts.isEmpty())
            summary +=
                QLatin1Char(' ') + tr("The board limits %1: %2.").arg(limitedTexts.size()).arg(limitedList);
    }

    // Deletion waits for the event loop, so members stay valid while the callback runs;
    // disconnecting first keeps signals the callback may cause from reaching a finished run.
    deleteLater();
    disconnect(mCommands, nullptr, this, nullptr);
    if (mDone)
        mDone(problems.isEmpty(), summary, differing);
}
