/*
 * Holds the links and lets one at a time, mSelected, talk to the session. Received bytes pass from
 * that link through the pacer to received(); frames go the other way through write(), or gather in
 * mHeld while holdWrites() is in force. Signals of links that are not selected are ignored. Links
 * are made on first demand from the registered factories.
 */
#include "linkmanager.h"

#include "links/linkslog.h"
#include "links/receivepacer.h"

#include <QScopedValueRollback>
#include <QSettings>

#include <utility>

QHash<int, LinkManager::Factory> &LinkManager::factories()
{
    static QHash<int, Factory> registered;
    return registered;
}

void LinkManager::registerKind(Link::Kind kind, Factory factory)
{
    factories().insert(kind, std::move(factory));
}

LinkManager::LinkManager(QSettings &store, QObject *parent)
    : QObject(parent)
    , mStore(store)
    , mPacer(new ReceivePacer(this))
{
    mLastKind = mStore.value(QStringLiteral("connection_type"), int(Link::KindNone)).toInt();
    connect(mPacer, &ReceivePacer::piece, this, &LinkManager::received);
}

void LinkManager::add(Link *link)
{
    link->setParent(this);
    link->readTarget(mStore);
    mLinks.append(link);
    connect(link, &Link::bytesReceived, this, [this, link](const QByteArray &bytes) {
        if (link != mSelected)
            return;
        // A receiver may run a nested event loop in which more bytes arrive. Counting the depth
        // makes receivingChanged go out once at the outermost entry and once at its end.
        if (mReceiveDepth++ == 0)
            Q_EMIT receivingChanged(true);
        mPacer->take(bytes, !mWriting);
        if (--mReceiveDepth == 0)
            Q_EMIT receivingChanged(false);
    });
    connect(link, &Link::opened, this, [this, link] {
        if (link == mSelected)
            onOpened(link);
    });
    connect(link, &Link::closed, this, [this, link] {
        if (link == mSelected)
            Q_EMIT closed(link);
    });
    connect(link, &Link::failed, this, [this, link](const QString &message) {
        if (link == mSelected)
            Q_EMIT failed(message);
    });
}

Link *LinkManager::link(Link::Kind kind)
{
    for (Link *link : std::as_const(mLinks)) {
        if (link->kind() == kind)
            return link;
    }
    // An unregistered kind yields an empty function, and the caller gets null.
    const Factory factory = factories().value(kind);
    if (!factory)
        return nullptr;
    Link *made = factory(this);
    if (made)
        add(made);
    return made;
}

void LinkManager::select(Link *link)
{
    // Frames held for the previous choice must not reach the new link. The hold depth stays, so a
    // hold in force goes on for the new link.
    mHeld.clear();
    // A link still connecting is abandoned too: one controller at a time.
    if (mSelected && mSelected != link)
        mSelected->close();
    // Cleared after the old link was closed, so that bytes it delivered up to then do not turn up
    // as input of the new one.
    mPacer->clear();
    mSelected = link;
}

bool LinkManager::reopen(Link::Kind kind)
{
    Link *target = link(kind);
    if (!target)
        return false;
    select(target);
    return target->reopen();
}

void LinkManager::onOpened(Link *link)
{
    // The kind and target are stored here, once the link is up, so an attempt that fails does not
    // replace the stored ones through this path.
    mLastKind = link->kind();
    mStore.setValue(QStringLiteral("connection_type"), mLastKind);
    link->writeTarget(mStore);
    qCDebug(lcLinks) << "Link up:" << link->description();
    Q_EMIT opened(link);
}

void LinkManager::write(const QByteArray &frame)
{
    if (!isUp())
        return;
    if (mHoldDepth > 0) {
        mHeld.append(frame);
        return;
    }
    // What a link receives inside its write (the simulated controller
    // answers there) waits for a later turn.
    const QScopedValueRollback<bool> writing(mWriting, true);
    mSelected->write(frame);
}

void LinkManager::holdWrites(bool hold)
{
    if (hold) {
        ++mHoldDepth;
        return;
    }
    // Holds nest: with two in force, the first release only lowers the depth to 1 and the second
    // sends the frames. A release without a hold is ignored.
    if (mHoldDepth == 0 || --mHoldDepth > 0)
        return;
    // The list is emptied before anything is sent, so frames are dropped rather than kept for
    // later when the link is down.
    const QList<QByteArray> frames = std::exchange(mHeld, {});
    // A link that went down (or another chosen) meanwhile gets nothing,
    // as a write at that moment would not have reached it.
    if (frames.isEmpty() || !isUp())
        return;
    const QScopedValueRollback<bool> writing(mWriting, true);
    mSelected->writeFrames(frames);
}

void LinkManager::poll()
{
    if (mSelected)
        mSelected->poll();
}

void LinkManager::close()
{
    mPacer->clear();
    if (mSelected)
        mSelected->close();
}
