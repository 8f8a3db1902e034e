/*
 * Simulates the board's end of hub provisioning. Each request is recorded, then passes the
 * scripted faults in answer() before a sub-command reads or changes the identity, the tool list or
 * the owner keys. Certificates travel in chunks both ways: DEVICE_CERT slices `cert` by the offset
 * asked for, while added tools gather in `mPendingTool` until complete. Tools are known by
 * certificate fingerprint alone.
 */
#include "fakeboardhub.h"

#include "config/configparams.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"

#include <QCryptographicHash>
#include <QSslCertificate>

namespace {

// High byte first, low 16 bits only: 400 becomes 0x01 0x90.
QByteArray u16(int value)
{
    QByteArray bytes;
    bytes.append(char((value >> 8) & 0xFF));
    bytes.append(char(value & 0xFF));
    return bytes;
}

// Returns -1 when the bytes run out, which callers can tell from a real 0.
int u16At(const QByteArray &bytes, int at)
{
    return bytes.size() < at + 2 ? -1 : (uchar(bytes.at(at)) << 8) | uchar(bytes.at(at + 1));
}

QByteArray reply(int sub, const QByteArray &rest = {})
{
    return QByteArray(1, char(COMM_HUB_PROVISION)) + char(sub) + rest;
}

// Indexed by sub-command number, so each entry must keep its position; the bare digits hold the
// places of numbers without a name here.
const char *names[] = {"STATUS", "KEYGEN",    "DEVICE_CERT", "ADD_TOOL",   "4",          "RENDEZVOUS_SECRET",
                       "6",      "ADD_OWNER", "8",           "ADD_FRIEND", "LIST_TOOLS", "REMOVE_TOOL"};

} // namespace

std::shared_ptr<FakeBoardHub> FakeBoardHub::install(FakeBoard::Node &node)
{
    auto hub = std::make_shared<FakeBoardHub>();
    // The node holds only a weak reference, so the test must keep the returned pointer. Once it is
    // released, provisioning requests go unanswered.
    node.respond(COMM_HUB_PROVISION,
                 [h = hub.get(), keep = std::weak_ptr<FakeBoardHub>(hub)](const QByteArray &request) {
                     return keep.expired() ? FakeBoard::Reply{} : h->answer(request);
                 });
    return hub;
}

QList<int> FakeBoardHub::subCommands() const
{
    QList<int> subs;
    for (const QByteArray &request : requests)
        subs.append(request.isEmpty() ? -1 : int(uchar(request.at(0))));
    return subs;
}

QByteArray FakeBoardHub::fingerprintOf(const QByteArray &pem)
{
    // Hashes the DER form, so line breaks in the PEM text do not matter. Text that is no
    // certificate gives an empty result, which takeToolChunk() uses as its validity check.
    const QSslCertificate certificate(pem, QSsl::Pem);
    return certificate.isNull() ? QByteArray()
                                : QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256);
}

QByteArray FakeBoardHub::status() const
{
    const bool has = !cert.isEmpty();
    QByteArray body;
    body.append(char(has));
    body.append(char(has));
    // The count is one byte, so it is capped at 255.
    body.append(char(qMin<qsizetype>(tools.size(), 255)));
    body.append(char(has));
    if (has)
        body.append(fingerprintOf(cert));
    return reply(HUB_PROV_STATUS, body);
}

// A request is [sub, offset, total, bytes]. Each accepted reply carries the number of bytes held:
// 900 bytes sent by 400 are answered with 400, 800 and 900.
QByteArray FakeBoardHub::takeToolChunk(int sub, const QByteArray &request)
{
    const int offset = u16At(request, 1);
    const int total = u16At(request, 3);
    if (offset < 0 || total < 0)
        return reply(sub, QByteArray(1, 0));
    if (offset == 0)
        mPendingTool.clear();
    // A chunk out of place is not stored. The reply names the size held, which is the offset to go
    // on from.
    if (offset != mPendingTool.size())
        return reply(sub, QByteArray(1, 1) + u16(int(mPendingTool.size())));
    mPendingTool.append(request.mid(5));
    if (mPendingTool.size() < total)
        return reply(sub, QByteArray(1, 1) + u16(int(mPendingTool.size())));

    const QByteArray fingerprint = fingerprintOf(mPendingTool);
    // Saved before the buffer is cleared, because the final reply still reports it.
    const int held = int(mPendingTool.size());
    mPendingTool.clear();
    if (fingerprint.isEmpty())
        return reply(sub, QByteArray(1, 0));
    const bool isFriend = sub == HUB_PROV_ADD_FRIEND;
    // Known certificates are settled before the `maxTools` check, so a full list still accepts one
    // it holds. Adding a friend as a tool makes it an owner.
    for (Tool &tool : tools) {
        if (tool.fingerprint == fingerprint) {
            // An owner stays an owner when invited as a friend.
            if (!isFriend)
                tool.isFriend = false;
            return reply(sub, QByteArray(1, 1) + u16(held));
        }
    }
    if (tools.size() >= maxTools)
        return reply(sub, QByteArray(1, 0));
    tools.append(Tool{isFriend, fingerprint});
    return reply(sub, QByteArray(1, 1) + u16(held));
}

FakeBoard::Reply FakeBoardHub::answer(const QByteArray &request)
{
    const QByteArray body = request.mid(1);
    // Recorded before any fault applies, so `requests` also shows what was overridden, refused or
    // ignored.
    requests.append(body);
    if (body.isEmpty())
        return {};
    const int sub = uchar(body.at(0));
    // An override comes first and bypasses both the silence and the refusal below.
    if (const auto it = overrides.constFind(sub); it != overrides.constEnd())
        return (*it)(body);
    // The current request is already counted, hence the strict comparison: a limit of 2 answers
    // two requests and ignores the third, and 0 ignores them all.
    if (answersBeforeSilence.contains(sub) && subCommands().count(sub) > answersBeforeSilence.value(sub))
        return {};
    if (refusedOnThisLink) {
        const char *what = sub < int(std::size(names)) ? names[sub] : "request";
        return FakeBoard::Reply{
            {QByteArray(1, char(COMM_PRINT)) + "hub_prov: " + what + " refused on this link"}, delayMs};
    }

    QByteArray answer;
    switch (sub) {
    case HUB_PROV_STATUS:
        answer = status();
        break;
    case HUB_PROV_KEYGEN:
        // With no certificate left, KEYGEN fails and the current identity stays.
        if (keygenCerts.isEmpty()) {
            answer = reply(sub, QByteArray(1, 0));
        } else {
            cert = keygenCerts.takeFirst();
            answer = reply(sub, QByteArray(1, 1));
        }
        break;
    case HUB_PROV_DEVICE_CERT: {
        const int offset = u16At(body, 1);
        if (cert.isEmpty() || offset < 0) {
            answer = reply(sub, QByteArray(1, 0));
            break;
        }
        // The reply repeats the offset and gives the total size ahead of the piece, which is empty
        // once the offset reaches the end.
        answer = reply(sub, QByteArray(1, 1) + u16(offset) + u16(int(cert.size())) +
                                cert.mid(offset, certChunkBytes));
        break;
    }
    case HUB_PROV_RENDEZVOUS_SECRET:
        answer = cert.isEmpty() ? reply(sub, QByteArray(1, 0)) : reply(sub, QByteArray(1, 1) + secret);
        break;
    case HUB_PROV_ADD_TOOL:
    case HUB_PROV_ADD_FRIEND:
        answer = takeToolChunk(sub, body);
        break;
    case HUB_PROV_ADD_OWNER: {
        const QByteArray point = body.mid(1);
        if (ownerRefusalWithoutReason) {
            answer = reply(sub, QByteArray(1, 0) + char(ownerKeys.size()));
        } else if (ownerRefusal != 0) {
            // The scripted refusal wins over the checks of the key itself.
            answer = reply(sub, QByteArray(1, 0) + char(ownerKeys.size()) + char(ownerRefusal));
        } else if (point.size() != 65 || point.at(0) != 4) {
            // The length is tested first, so an empty point is never indexed. A wrong length gives
            // reason 6, a wrong first byte reason 1.
            answer = reply(sub, QByteArray(1, 0) + char(ownerKeys.size()) + char(point.size() != 65 ? 6 : 1));
        } else {
            // Sending a known key again succeeds and leaves the count unchanged.
            if (!ownerKeys.contains(point))
                ownerKeys.append(point);
            answer = reply(sub, QByteArray(1, 1) + char(ownerKeys.size()) + char(0));
        }
        break;
    }
    case HUB_PROV_LIST_TOOLS: {
        // A count byte, then per tool a role byte (1 for a friend) and its fingerprint.
        QByteArray list(1, char(tools.size()));
        for (const Tool &tool : std::as_const(tools))
            list.append(char(tool.isFriend ? 1 : 0) + tool.fingerprint);
        answer = reply(sub, list);
        break;
    }
    case HUB_PROV_REMOVE_TOOL: {
        const QByteArray fingerprint = body.mid(1);
        // Owners are counted up front because removing a friend is always allowed, but removing an
        // owner needs a second one.
        int owners = 0;
        for (const Tool &tool : std::as_const(tools))
            owners += tool.isFriend ? 0 : 1;
        bool removed = false;
        for (qsizetype i = 0; i < tools.size(); ++i) {
            const Tool &tool = tools.at(i);
            if (tool.fingerprint != fingerprint)
                continue;
            // The last owner stays.
            if (!tool.isFriend && owners <= 1)
                break;
            tools.removeAt(i);
            removed = true;
            break;
        }
        answer = reply(sub, QByteArray(1, removed ? 1 : 0));
        break;
    }
    default:
        return {};
    }
    return FakeBoard::Reply{{answer}, delayMs};
}

QByteArray FakeBoardHub::hubConfigDescription()
{
    // SerOrder sets the order of the serialized values, so it must name every parameter that is to
    // be sent.
    return qCompress(R"(<?xml version="1.0" encoding="UTF-8"?>
<ConfigParams>
  <Params>
    <hw_name><longName>Lantern Board</longName><type>2</type><transmittable>1</transmittable>
      <valInt>0</valInt><maxInt>255</maxInt><minInt>0</minInt><vTx>1</vTx></hw_name>
    <use_tcp_hub><longName>Use TCP Hub</longName><type>5</type><transmittable>1</transmittable>
      <valInt>0</valInt></use_tcp_hub>
    <tcp_hub_url><longName>TCP Hub URL</longName><type>3</type><transmittable>1</transmittable>
      <valString></valString><maxLen>64</maxLen></tcp_hub_url>
    <tcp_hub_port><longName>TCP Hub Port</longName><type>2</type><transmittable>1</transmittable>
      <valInt>65101</valInt><maxInt>65535</maxInt><minInt>0</minInt><vTx>3</vTx></tcp_hub_port>
  </Params>
  <SerOrder><ser>hw_name</ser><ser>use_tcp_hub</ser><ser>tcp_hub_url</ser><ser>tcp_hub_port</ser></SerOrder>
  <Grouping />
</ConfigParams>
)",
                     9);
}

QByteArray FakeBoardHub::hubConfigValues(bool useHub, const QString &url, int port)
{
    ConfigParams set;
    // Serializing through the description above keeps the values in step with it when parameters
    // change.
    set.loadCompressedParamsXml(hubConfigDescription());
    set.updateParamBool(QStringLiteral("use_tcp_hub"), useHub);
    set.updateParamString(QStringLiteral("tcp_hub_url"), url);
    set.updateParamInt(QStringLiteral("tcp_hub_port"), port);
    VByteArray vb;
    set.serialize(vb);
    return vb;
}
