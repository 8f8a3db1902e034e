/*
 * Passes console commands to the controller's REPL and its prints back as console lines. send()
 * sets the waiting flag and starts a single-shot timer; the first print or the timer's expiry
 * clears both.
 */
#include "lisprepl.h"

#include "commands/commands.h"
#include "session/ruxointerface.h"

#include <QTimer>

LispRepl::LispRepl(QObject *parent)
    : QObject(parent)
    , mAnswerWait(new QTimer(this))
{
    mAnswerWait->setSingleShot(true);
    mAnswerWait->setTimerType(Qt::PreciseTimer);
    mAnswerWait->setInterval(answerWaitMs);
    connect(mAnswerWait, &QTimer::timeout, this, &LispRepl::answerWaitExpired);
}

void LispRepl::setRuxo(RuxoInterface *ruxo)
{
    // Without this, setting the same interface twice would show each print twice, and a replaced
    // one could still print here.
    disconnect(mPrints);
    mRuxo = ruxo;
    if (ruxo)
        mPrints = connect(ruxo->commands(), &Commands::lispPrintReceived, this, &LispRepl::onPrint);
}

bool LispRepl::send(const QString &command)
{
    if (command.trimmed().isEmpty())
        return false;
    Q_EMIT line(QStringLiteral("> ") + command);
    if (!mRuxo || !mRuxo->isPortConnected()) {
        Q_EMIT line(tr("Not connected to a controller: nothing was sent."));
        return false;
    }
    // Armed before sending, so that a print arriving during the call already ends the wait.
    mAwaitingAnswer = true;
    mAnswerWait->start();
    mRuxo->commands()->lispSendReplCmd(command);
    return true;
}

void LispRepl::onPrint(const QString &text)
{
    mAwaitingAnswer = false;
    mAnswerWait->stop();
    Q_EMIT line(text);
}

void LispRepl::answerWaitExpired()
{
    mAnswerWait->stop();
    if (!mAwaitingAnswer)
        return;
    mAwaitingAnswer = false;
    Q_EMIT line(tr("No answer from the controller."));
}
