// The inputs page model's hall check (through the LispBM REPL) and encoder
// angle.
#include "hwinputs.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "session/ruxointerface.h"

#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

// Reads all eight entries or returns an empty list, so callers test for a size of 8 before they
// index it by hall state.
QList<int> HwInputs::hallTable() const
{
    if (!mRuxo)
        return {};
    ConfigParams *mc = mRuxo->mcConfig();
    QList<int> table;
    for (int i = 0; i < 8; ++i) {
        const QString name = QStringLiteral("foc_hall_table__%1").arg(i);
        if (!mc->hasParam(name))
            return {};
        table << mc->getParamInt(name);
    }
    return table;
}

// A fresh judge drops the states collected so far. The table is copied here, so a configuration
// changed later reaches the judge only at the next reset, while hall() reads the table anew on
// every call.
void HwInputs::resetJudge()
{
    mJudge = HallJudge();
    // A table is used only with exactly six usable entries.
    const QList<int> table = hallTable();
    // 255 marks a state without an angle. Two of them among eight entries leave 8 - 2 = 6, one for
    // each valid state of three hall sensors; with another count the judge keeps its default
    // table.
    if (table.size() == 8 && table.count(255) == 2)
        mJudge.table = table;
}

void HwInputs::setHallReading(bool on)
{
    if (on == mHallReading)
        return;
    mHallReading = on;
    mHallError.clear();
    mHallPolls = 0;
    if (on) {
        resetJudge();
        mHallState = -1;
        if (mActive) {
            mHallTimer->start();
            pollHall();
        }
    } else {
        mHallTimer->stop(); // the verdicts stay
    }
    Q_EMIT updated();
}

// The last state and its time stay, so hall() goes on showing the input while the verdicts start
// over.
void HwInputs::resetHall()
{
    resetJudge();
    Q_EMIT updated();
}

void HwInputs::pollHall()
{
    if (!mHallReading || !canPoll())
        return;
    // mHallPolls counts requests since the last answer. It is tested before the increment, so with
    // a limit of 4 five requests go out and the sixth call sets the error. Polling goes on
    // afterwards, and a later answer clears the error.
    if (mHallPolls > hallPollsUnanswered && mHallError.isEmpty()) {
        mHallError = tr("No answer from the LispBM REPL. Firmware built with Lua has no raw-hall; a Lantern "
                        "has no hall inputs.");
        Q_EMIT updated();
    }
    ++mHallPolls;
    mRuxo->commands()->lispSendReplCmd(QStringLiteral("(raw-hall 1)"));
}

void HwInputs::onLispPrint(const QString &text)
{
    if (!mHallReading)
        return;
    static const QRegularExpression answer(QStringLiteral("^>\\s*\\(\\s*([01])\\s+([01])\\s+([01])\\s*\\)"));
    const QString trimmed = text.trimmed();
    const QRegularExpressionMatch m = answer.match(trimmed);
    if (m.hasMatch()) {
        // The first number is the lowest bit: "(1 0 1)" gives 1 + 0 + 4 = 5.
        const int state = m.captured(1).toInt() + 2 * m.captured(2).toInt() + 4 * m.captured(3).toInt();
        mHallState = state;
        mHallAtMs = now();
        mHallPolls = 0;
        mHallError.clear();
        mJudge.add(state);
        Q_EMIT updated();
        return;
    }
    // Another REPL user's output is not ours; an error naming raw-hall is.
    if (mHallPolls <= 0 || !text.contains(QLatin1String("raw-hall")))
        return;
    mHallError = trimmed.left(120);
    Q_EMIT updated();
}

QVariantMap HwInputs::hall() const
{
    QVariantMap view = mJudge.result();
    const bool haveState = mHallState >= 0;
    int tableValue = -1;
    if (haveState) {
        const QList<int> table = hallTable();
        if (table.size() == 8)
            tableValue = table.at(mHallState);
    }
    const QVariantList bits{haveState ? (mHallState & 1) : -1, haveState ? ((mHallState >> 1) & 1) : -1,
                            haveState ? ((mHallState >> 2) & 1) : -1};
    view.insert(QStringLiteral("reading"), mHallReading);
    // An old state stays in the view, but known turns false once its answer is 3000 ms old.
    view.insert(QStringLiteral("known"), haveState && now() - mHallAtMs < hallFreshWithinMs);
    view.insert(QStringLiteral("state"), mHallState);
    view.insert(QStringLiteral("bits"), bits);
    view.insert(QStringLiteral("bitsText"),
                haveState ? HallJudge::bitsText(mHallState) : QStringLiteral("---"));
    view.insert(QStringLiteral("tableValue"), tableValue);
    // Table entries count 200 to a full turn, so 50 becomes 90 degrees. An unknown state and the
    // mark 255 both give -1.
    view.insert(QStringLiteral("angle"),
                tableValue == -1 || tableValue == 255 ? -1.0 : tableValue * 360.0 / 200.0);
    view.insert(QStringLiteral("sensorMode"), enumText(false, QStringLiteral("foc_sensor_mode")));
    view.insert(QStringLiteral("error"), mHallError);
    return view;
}

void HwInputs::setEncoderReading(bool on)
{
    if (on == mEncoderReading)
        return;
    mEncoderReading = on;
    mHaveEncoder = false;
    // The limits start far outside the range of angles, so the first sample becomes both minimum
    // and maximum.
    mEncoderMin = 1e9;
    mEncoderMax = -1e9;
    if (mActive && linkUp())
        mRuxo->commands()->setDetect(on ? DISP_POS_MODE_ENCODER : DISP_POS_MODE_NONE);
    Q_EMIT updated();
}

void HwInputs::onRotorPos(double deg)
{
    if (!mEncoderReading || !mActive)
        return;
    mHaveEncoder = true;
    mEncoderDeg = deg;
    mEncoderMin = std::min(mEncoderMin, deg);
    mEncoderMax = std::max(mEncoderMax, deg);
    Q_EMIT updated();
}

QVariantMap HwInputs::encoder() const
{
    // Before the first sample the starting limits would subtract to -2e9, so span is held at 0
    // until then.
    return {
        {QStringLiteral("reading"), mEncoderReading},
        {QStringLiteral("known"), mHaveEncoder},
        {QStringLiteral("deg"), mEncoderDeg},
        {QStringLiteral("span"), mHaveEncoder ? mEncoderMax - mEncoderMin : 0.0},
        {QStringLiteral("sensorMode"), enumText(false, QStringLiteral("foc_sensor_mode"))},
        {QStringLiteral("port"), enumText(false, QStringLiteral("m_sensor_port_mode"))},
        {QStringLiteral("motorType"), enumText(false, QStringLiteral("motor_type"))},
    };
}
