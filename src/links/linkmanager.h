#ifndef BRINDLOW_LINKS_LINKMANAGER_H
#define BRINDLOW_LINKS_LINKMANAGER_H

#include "links/link.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QSettings;
class ReceivePacer;

// The one place that knows the kinds of link. Each kind is a Link class
// added once; the manager wires it (received bytes, opened, closed, failed),
// keeps one link selected at a time (one controller at a time: two links
// would feed two boards' replies into one framer), stores the kind and the
// target of a link that comes up, and reopens the kind that came up last.
// A new kind is one Link class and one add() or registerKind().
class LinkManager : public QObject
{
    Q_OBJECT

public:
    using Factory = std::function<Link *(QObject *parent)>;

    // Lets every manager made from now on open links of `kind`, made by
    // `factory` on first use. Kinds that live in higher areas (the simulated
    // controller) are registered this way at start-up.
    static void registerKind(Link::Kind kind, Factory factory);

    // `store` holds "connection_type" and the targets of every kind.
    explicit LinkManager(QSettings &store, QObject *parent = nullptr);

    // Takes `link` (the manager becomes its parent), reads its target from
    // the store and wires it.
    void add(Link *link);
    // The link of `kind`, made now by a registered factory if need be; null
    // when this build has none.
    Link *link(Link::Kind kind);

    // Makes `link` the one the session talks through; another selected link
    // is closed first (or its attempt abandoned), and input not yet handed
    // on is dropped.
    void select(Link *link);
    // Selects the link of `kind` and opens it to its stored target; false
    // when this build has no such link or it cannot be opened.
    bool reopen(Link::Kind kind);
    // Reopens the kind that came up last. True says that an attempt was
    // started, not that the link is up.
    bool reopenLast() { return reopen(Link::Kind(mLastKind)); }
    // The kind that came up last, as stored in "connection_type".
    int lastKind() const { return mLastKind; }
    // Kinds stored by builds with serial ports or CAN-bus adapters: this
    // build cannot reopen them and says nothing about it.
    static bool isForeignKind(int kind) { return kind == Link::KindSerial || kind == Link::KindCanBus; }

    Link *selected() const { return mSelected; }
    bool isUp() const { return mSelected && mSelected->isUp(); }
    // The kind of the link that is up, KindNone when none is.
    Link::Kind openKind() const { return isUp() ? mSelected->kind() : Link::KindNone; }
    void write(const QByteArray &frame);
    // Between holdWrites(true) and holdWrites(false) frames are collected
    // and then handed to the selected link together (Link::writeFrames):
    // the copies of a configuration write go out as one send. Holds nest.
    void holdWrites(bool hold);
    // Reads what the selected link holds and has not announced.
    void poll();
    // True while bytes of the selected link are being handed on. A socket
    // does not announce new input while its own announcement is still being
    // handled, so a wait for a reply inside that handling needs poll().
    bool receiving() const { return mReceiveDepth > 0; }
    // Closes the selected link, or abandons its attempt, and drops its input
    // not yet handed on.
    void close();

Q_SIGNALS:
    // Bytes of the selected link, in order, a bounded amount per turn of the
    // event loop and never inside the call that wrote to the link.
    void received(const QByteArray &bytes);
    // The selected link came up; its kind and target are in the store.
    void opened(Link *link);
    void closed(Link *link);
    void failed(const QString &message);
    // receiving() changed.
    void receivingChanged(bool receiving);

private:
    static QHash<int, Factory> &factories();
    void onOpened(Link *link);

    QSettings &mStore;
    QList<Link *> mLinks;
    QPointer<Link> mSelected;
    ReceivePacer *mPacer;
    bool mWriting = false;
    int mHoldDepth = 0;
    QList<QByteArray> mHeld;
    int mReceiveDepth = 0;
    int mLastKind = Link::KindNone;
};

#endif // BRINDLOW_LINKS_LINKMANAGER_H
