#ifndef BRINDLOW_PACKAGES_LISPREPL_H
#define BRINDLOW_PACKAGES_LISPREPL_H

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;
class RuxoInterface;

// The LispBM console's exchange with the controller: a command goes to the
// controller's REPL and into the console as sent, what the controller prints
// follows it, and a command after which the controller printed nothing in
// answerWaitMs is said to have had no answer, so a silent controller is not
// taken for one with nothing to say. The controller's prints carry nothing
// that ties them to a command: whatever it prints after a command (a running
// script's own output too) counts as that command's answer.
class LispRepl : public QObject
{
    Q_OBJECT

public:
    static constexpr int answerWaitMs = 3000;

    explicit LispRepl(QObject *parent = nullptr);

    Q_INVOKABLE void setRuxo(RuxoInterface *ruxo);
    // Sends `command`; a blank one is not sent. False when it was not.
    Q_INVOKABLE bool send(const QString &command);

public Q_SLOTS:
    // The time for an answer has run out (what the wait's timer calls;
    // tests call it in its place).
    void answerWaitExpired();

Q_SIGNALS:
    // A line for the console: a command as sent, what the controller
    // printed, or what became of a command.
    void line(const QString &text);

private:
    void onPrint(const QString &text);

    QPointer<RuxoInterface> mRuxo;
    QMetaObject::Connection mPrints;
    QTimer *mAnswerWait;
    bool mAwaitingAnswer = false;
};

#endif // BRINDLOW_PACKAGES_LISPREPL_H
