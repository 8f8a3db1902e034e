#ifndef BRINDLOW_APP_UPLOADQUESTION_H
#define BRINDLOW_APP_UPLOADQUESTION_H

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QString>

// A yes-or-no question a running procedure (a firmware upload) puts to the
// user and waits for: the window shows it ("UploadQuestion" in QML) and
// answers through answer(). Without a window listening, or when the session
// ends meanwhile, the answer is no.
class UploadQuestion : public QObject
{
    Q_OBJECT

public:
    explicit UploadQuestion(QObject *parent = nullptr);
    ~UploadQuestion() override;
    // The one the window shows.
    static UploadQuestion *instance();

    // Asks and waits in a nested event loop. True: the user said yes.
    bool ask(const QString &title, const QString &text);
    bool isAsking() const { return mLoop != nullptr; }

    Q_INVOKABLE void answer(bool yes);

Q_SIGNALS:
    void asked(const QString &title, const QString &text);

private:
    QPointer<QEventLoop> mLoop;
    bool mYes = false;
};

#endif // BRINDLOW_APP_UPLOADQUESTION_H
