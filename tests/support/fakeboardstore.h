#ifndef BRINDLOW_TESTS_FAKEBOARDSTORE_H
#define BRINDLOW_TESTS_FAKEBOARDSTORE_H

#include "fakeboard.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// A controller's package store (command 166) on the fake board: packages
// with a code and a QML slot each (slot containers as the tool writes
// them), a legacy script, and the figures its INFO reply reports. It takes
// BEGIN, WRITE and FINISH per slot kind, removes and reads back packages,
// placing slots by a simple rule of its own (each takes its container plus
// 64 bytes, rounded up to 16). It also holds the one QML page of older
// firmware (120 erase, 121 write). Tests script faults through `alter`,
// which sees every store request with the answer the store would give.
class FakeBoardStore
{
public:
    struct Package
    {
        QString name;
        QString version;
        QByteArray code; // slot containers, empty for none
        QByteArray qml;
        bool legacy = false;
        bool lua = false;
        bool running = true;
        int settingsBase = 0;
        int settingsCount = 0;
    };

    // Installs the store's responders on `node`; without `answersStore`
    // the board is older firmware that leaves 166 unanswered.
    static std::shared_ptr<FakeBoardStore> install(FakeBoard::Node &node, bool answersStore = true);

    QList<Package> packages;
    int proto = 1;
    int max = 8;
    quint32 codeSize = 128 * 1024;
    quint32 qmlSize = 128 * 1024;
    int settingsSpace = 256;
    int lang = 0;
    int readChunk = 500;

    // The one page of older firmware, and how often it was erased.
    QByteArray oldPage;
    QList<int> oldPageErases;

    // Requests received, each as its payload after the command id.
    QList<QByteArray> requests;

    std::function<FakeBoard::Reply(const QByteArray &request, const FakeBoard::Reply &answer)> alter;

    quint32 codeFree() const;
    quint32 qmlFree() const;
    QByteArray infoReply() const;
    Package *find(const QString &name, bool legacy = false);
    // A slot container of `body` as the tool builds it.
    static QByteArray container(const QByteArray &body);
    static quint32 room(const QByteArray &container);

private:
    struct Pending
    {
        bool active = false;
        QString name, version;
        quint32 size = 0;
        int settingsCount = 0;
        int flags = 0;
        QByteArray data;
    };
    Pending mPending[2];

    FakeBoard::Reply answer(const QByteArray &request);
    QByteArray begin(const QByteArray &request);
    QByteArray write(const QByteArray &request);
    QByteArray finish(const QByteArray &request);
    QByteArray remove(const QByteArray &request);
    QByteArray read(const QByteArray &request);
    int freeSettingsBase(int count) const;
};

#endif // BRINDLOW_TESTS_FAKEBOARDSTORE_H
