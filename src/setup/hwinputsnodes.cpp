// The inputs page model's CAN input-output nodes: one request at a time,
// forwarded to the node's CAN id, and the list of ids kept in the settings.
#include "hwinputs.h"

#include "commands/commands.h"
#include "session/firmwareprobe.h"
#include "session/ruxointerface.h"
#include "setup/setuplog.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

namespace {

const QString nodesKey = QStringLiteral("hwinputs/nalbecNodes");

} // namespace

QString HwInputs::nodeIds() const
{
    QStringList ids;
    for (const NalbecNode &n : mNodes)
        ids << QString::number(n.canId);
    return ids.join(QLatin1Char(' '));
}

void HwInputs::setNodeIds(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    const QString before = nodeIds();
    QList<NalbecNode> nodes;
    QList<int> taken;
    for (const QString &part : text.split(separators, Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = part.toInt(&ok, 10);
        if (!ok || id < 0 || id > 254 || taken.contains(id))
            continue;
        taken << id;
        // A node listed before keeps what it learned.
        NalbecNode node;
        node.canId = id;
        for (const NalbecNode &old : std::as_const(mNodes)) {
            if (old.canId == id)
                node = old;
        }
        nodes << node;
    }
    mNodes = nodes;
    mNextNode = 0;
    mInflightNode = -1;
    if (nodeIds() != before)
        QSettings().setValue(nodesKey, nodeIds());
    Q_EMIT updated();
}

QVariantList HwInputs::nodes() const
{
    QVariantList list;
    const qint64 t = now();
    for (const NalbecNode &n : mNodes)
        list << n.toMap(t);
    return list;
}

void HwInputs::pollNodes()
{
    if (!linkUp() || mNodes.isEmpty())
        return;
    // One request at a time; an unanswered one is given up after a while.
    if (mInflightNode >= 0 && now() - mSentAtMs < nodeAnswerMs)
        return;
    const int index = mNextNode % int(mNodes.size());
    mNextNode = index + 1;
    ++mPollCount;
    const NalbecNode &node = mNodes.at(index);
    const bool settings = !node.haveSettings || mPollCount % nodeSettingsEvery == 0;
    QByteArray request = settings ? QByteArrayLiteral("(send-settings)") : QByteArrayLiteral("(send-status)");
    request.append('\0');
    mInflightNode = index;
    mSentAtMs = now();
    mRuxo->commands()->sendCustomAppDataTo(node.canId, request);
}

void HwInputs::onCustomAppData(const QByteArray &data)
{
    if (mNodes.isEmpty())
        return;
    QByteArray bytes = data;
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    const QString text = QString::fromLatin1(bytes).trimmed();
    if (!text.startsWith(QLatin1String("st2 ")) && !text.startsWith(QLatin1String("cf2 ")))
        return;
    const int number = text.section(QLatin1Char(' '), 1, 1).toInt();

    // Nothing in the answer names its CAN id: a node number that one known
    // node has says whose it is, otherwise it answers the request in flight.
    int owner = -1;
    int matches = 0;
    for (int i = 0; i < mNodes.size(); ++i) {
        if (mNodes.at(i).haveSettings && mNodes.at(i).node == number) {
            owner = i;
            ++matches;
        }
    }
    const int index = matches == 1 ? owner : mInflightNode;
    if (index < 0 || index >= mNodes.size())
        return;
    if (mNodes[index].parseLine(text, now()) && index == mInflightNode)
        mInflightNode = -1; // the next tick may ask at once
    Q_EMIT updated();
}

int HwInputs::findNodes()
{
    if (mFindingNodes || !linkUp())
        return 0;
    mFindingNodes = true;
    Q_EMIT updated();

    QList<int> ids = mRuxo->getCanDevsLast();
    if (ids.isEmpty())
        ids = mRuxo->scanCan();
    QStringList list = nodeIds().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    int found = 0;
    for (int id : std::as_const(ids)) {
        if (!mRuxo)
            break;
        FW_RX_PARAMS fw;
        if (!mRuxo->firmwareProbe()->getFwVersionBlockingCan(&fw, id, nodeProbeMs))
            continue;
        if (!fw.hw.contains(QLatin1String("nalbec"), Qt::CaseInsensitive))
            continue;
        ++found;
        if (!list.contains(QString::number(id)))
            list << QString::number(id);
    }
    qCDebug(lcSetup) << "CAN input-output nodes found:" << found;
    mFindingNodes = false;
    setNodeIds(list.join(QLatin1Char(' ')));
    return found;
}
