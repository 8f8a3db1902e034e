// The in-memory file store: listing, reading, writing at offsets, removing,
// and the caps that keep a remote writer from exhausting memory.
#include "protocol/commandids.h"
#include "virtual/virtualfilestore.h"
#include "virtualpeer.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds request bodies for an in-memory file store, calls it directly, and takes the replies
// apart again. The helpers write(), read(), list() and remove() hide the byte layout, and list()
// turns a reply into Entry values that can be compared as a whole. fillTree() supplies the small
// tree that several tests start from. Two tests go through VirtualPeer instead, so they also cover
// the command ids and the limit on a reply's size. Each test makes its own store or peer, so they
// can run in any order.
struct Entry
{
    bool isDir;
    int size;
    QString name;
    bool operator==(const Entry &o) const { return isDir == o.isDir && size == o.size && name == o.name; }
};

} // namespace

// Lets the test table carry lists of Entry in a column and fetch them back. It has to stand
// outside the anonymous namespace, at global scope.
Q_DECLARE_METATYPE(QList<Entry>)

class TestVirtualFiles : public QObject
{
    Q_OBJECT

private:
    // Starts a request with its path and no command byte, since the store is given only what
    // follows the id.
    static VByteArray body(const QString &path)
    {
        VByteArray b;
        b.vbAppendString(path);
        return b;
    }

    // Returns true only for a reply with the right id, a success byte of 1 and nothing after it.
    // The pops must follow the reply's layout: id, offset, result. echoedOffset is filled in on a
    // failed write too.
    static bool write(VirtualFileStore &store, const QString &path, quint32 offset, quint32 size,
                      const QByteArray &data, quint32 *echoedOffset = nullptr)
    {
        VByteArray b = body(path);
        b.vbAppendUint32(offset);
        b.vbAppendUint32(size);
        b.append(data);
        VByteArray reply(store.write(b));
        const int id = reply.vbPopFrontUint8();
        const quint32 echoed = reply.vbPopFrontUint32();
        if (echoedOffset)
            *echoedOffset = echoed;
        const int ok = reply.vbPopFrontInt8();
        return id == COMM_FILE_WRITE && reply.isEmpty() && ok == 1;
    }

    // Returns the data left over once the id, offset and total size are taken off. A wrong offset
    // yields a marker text that no expected data matches, and leaves size untouched.
    static QByteArray read(const VirtualFileStore &store, const QString &path, quint32 offset,
                           int *size = nullptr)
    {
        VByteArray b = body(path);
        b.vbAppendUint32(offset);
        VByteArray reply(store.read(b));
        reply.vbPopFrontUint8();
        // The offset is popped as a signed number and cast back, so 0x80000000 still compares
        // equal to what was sent.
        if (quint32(reply.vbPopFrontInt32()) != offset)
            return "offset not echoed";
        const int total = reply.vbPopFrontInt32();
        if (size)
            *size = total;
        return reply;
    }

    static QList<Entry> list(const VirtualFileStore &store, const QString &path, const QString &from = {})
    {
        VByteArray b = body(path);
        b.vbAppendString(from);
        VByteArray reply(store.list(b));
        // The second byte says whether more entries follow. This helper reads a single page, so a
        // set flag counts as an error and comes back as an entry of size -1.
        if (reply.vbPopFrontUint8() != COMM_FILE_LIST || reply.vbPopFrontInt8() != 0)
            return {{false, -1, "bad header"}};
        QList<Entry> out;
        while (!reply.isEmpty()) {
            Entry e;
            e.isDir = reply.vbPopFrontInt8() == 1;
            e.size = reply.vbPopFrontInt32();
            e.name = reply.vbPopFrontString();
            out.append(e);
        }
        return out;
    }

    static int remove(VirtualFileStore &store, const QString &path)
    {
        VByteArray b = body(path);
        VByteArray reply(store.remove(b));
        return reply.vbPopFrontUint8() == COMM_FILE_REMOVE ? reply.vbPopFrontInt8() : -1;
    }

    // A failed QVERIFY here ends only this helper, and the calling test goes on with an incomplete
    // tree. Folders are not created on their own: /a and /a/c exist because files lie below them.
    static void fillTree(VirtualFileStore &store)
    {
        QVERIFY(write(store, "/a/b.txt", 0, 3, "abc"));
        QVERIFY(write(store, "/a/c/d.txt", 0, 1, "d"));
        QVERIFY(write(store, "/e.txt", 0, 5, "hello"));
    }

private Q_SLOTS:
    void listing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QList<Entry>>("entries");
        // For a file the size is its length in bytes, for a folder the number of direct entries: a
        // holds b.txt and c, which makes 2.
        const QList<Entry> root{{true, 2, "a"}, {false, 5, "e.txt"}};
        QTest::newRow("root") << "/"
                              << "" << root;
        QTest::newRow("empty path is the root") << ""
                                                << "" << root;
        QTest::newRow("folder") << "/a"
                                << "" << QList<Entry>{{false, 3, "b.txt"}, {true, 1, "c"}};
        QTest::newRow("folder with slash") << "/a/"
                                           << "" << QList<Entry>{{false, 3, "b.txt"}, {true, 1, "c"}};
        // The listing goes on after the named entry and leaves it out, so a reader can pass the
        // last name it received.
        QTest::newRow("from a") << "/"
                                << "a" << QList<Entry>{{false, 5, "e.txt"}};
        QTest::newRow("from the last") << "/"
                                       << "e.txt" << QList<Entry>{};
        // A name that is not in the folder gives an empty list, even though e.txt would sort after
        // b.
        QTest::newRow("from unknown") << "/"
                                      << "b" << QList<Entry>{};
        QTest::newRow("missing folder") << "/x"
                                        << "" << QList<Entry>{};
        // /a/b begins the path /a/b.txt, but a folder has to match up to a slash.
        QTest::newRow("prefix is not a folder") << "/a/b"
                                                << "" << QList<Entry>{};
    }
    void listing()
    {
        QFETCH(QString, path);
        QFETCH(QString, from);
        QFETCH(QList<Entry>, entries);
        VirtualFileStore store;
        fillTree(store);
        QCOMPARE(list(store, path, from), entries);
    }

    void removing()
    {
        VirtualFileStore store;
        fillTree(store);
        // Removing a folder takes everything below it, here b.txt and c/d.txt. A second attempt
        // finds nothing and answers 0.
        QCOMPARE(remove(store, "/a"), 1);
        QCOMPARE(list(store, "/"), (QList<Entry>{{false, 5, "e.txt"}}));
        QCOMPARE(remove(store, "/a"), 0);
        // A path that is merely the beginning of a file's name must not remove that file.
        QCOMPARE(remove(store, "/e.tx"), 0);
        QCOMPARE(remove(store, "/e.txt"), 1);
        QVERIFY(store.files().isEmpty());
        QCOMPARE(store.usedBytes(), 0);

        fillTree(store);
        QCOMPARE(remove(store, "/a/"), 1);
        QCOMPARE(store.files().keys(), QStringList{"/e.txt"});
    }

    void writingAtOffsets()
    {
        VirtualFileStore store;
        // At offset 0 the size sets the length of the file: 4 bytes of data in a file of 10 leave
        // 6 zeros.
        QVERIFY(write(store, "/f", 0, 10, "abcd"));
        QCOMPARE(store.files().value("/f"), QByteArray("abcd") + QByteArray(6, '\0'));
        // Bytes 6 to 9 end exactly at the file's end. The size of 0 does not shorten the file,
        // because the offset is not 0.
        QVERIFY(write(store, "/f", 6, 0, "wxyz"));
        QCOMPARE(store.files().value("/f"), QByteArray("abcd\0\0wxyz", 10));
        QVERIFY(!write(store, "/f", 7, 0, "wxyz")); // past the end: nothing written
        QCOMPARE(store.files().value("/f"), QByteArray("abcd\0\0wxyz", 10));
        QVERIFY(write(store, "/f", 0, 0, QByteArray())); // truncates to nothing
        QCOMPARE(store.files().value("/f"), QByteArray());
        QVERIFY(!write(store, "/f", 0, 0xFFFFFFFF, "x")); // negative size reads as empty
        // The write fails because one byte does not fit into an empty file, but the file itself
        // stays.
        QVERIFY(store.files().contains("/f"));

        quint32 echoed = 0;
        QVERIFY(!write(store, "/new", 4, 0, "zz", &echoed));
        QCOMPARE(echoed, 4u);
        // The default value tells a missing file from an empty one. The failed write at offset 4
        // still created the file.
        QCOMPARE(store.files().value("/new", "absent"), QByteArray()); // exists, empty
    }

    void wrappingOffsetsFail_data()
    {
        QTest::addColumn<quint32>("offset");
        QTest::newRow("negative as int32") << quint32(0x80000000);
        // In 32 bits 0xFFFFFFFE + 4 is 2, which would pass a plain check against the 16-byte file.
        QTest::newRow("sum wraps") << quint32(0xFFFFFFFE);
    }
    void wrappingOffsetsFail()
    {
        QFETCH(quint32, offset);
        VirtualFileStore store;
        QVERIFY(write(store, "/f", 0, 16, QByteArray()));
        QVERIFY(!write(store, "/f", offset, 0, "abcd"));
        QCOMPARE(store.files().value("/f"), QByteArray(16, '\0'));
        int size = 0;
        // Reading past the end gives no data but still reports the file's full size.
        QCOMPARE(read(store, "/f", offset, &size), QByteArray());
        QCOMPARE(size, 16);
    }

    void reading()
    {
        VirtualFileStore store;
        QByteArray data(1000, Qt::Uninitialized);
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i);
        QVERIFY(write(store, "/big", 0, 1000, data));
        int size = 0;
        // One read returns at most 400 bytes, so a file of 1000 takes three, the last one starting
        // at 800 and giving 200.
        QCOMPARE(read(store, "/big", 0, &size), data.left(400));
        QCOMPARE(size, 1000);
        QCOMPARE(read(store, "/big", 800), data.mid(800));
        QCOMPARE(read(store, "/big", 1000), QByteArray());
        QCOMPARE(read(store, "/missing", 0, &size), QByteArray());
        // size still held 1000 from the first read, so the 0 shows that a missing file reports its
        // own size.
        QCOMPARE(size, 0);
    }

    void oversizedFileFailsWithoutAllocating()
    {
        VirtualFileStore store;
        QVERIFY(!write(store, "/huge", 0, quint32(VirtualFileStore::maxFileSize + 1), "x"));
        // Unlike the failed writes in writingAtOffsets(), a refused size leaves no empty file
        // behind.
        QVERIFY(!store.files().contains("/huge"));
        QVERIFY(!write(store, "/huge", 0, 0x7FFFFFFF, "x"));
        QCOMPARE(store.usedBytes(), 0);
        // The limit itself is still allowed, and a single byte of data is enough to claim the
        // whole size.
        QVERIFY(write(store, "/max", 0, quint32(VirtualFileStore::maxFileSize), "x"));
    }

    void storeCapHolds()
    {
        VirtualFileStore store;
        const quint32 size = quint32(VirtualFileStore::maxFileSize);
        int written = 0;
        while (write(store, QStringLiteral("/f%1").arg(written), 0, size, QByteArray()))
            ++written;
        // One file fewer than the plain division gives, because names count towards the cap as
        // well as contents.
        QCOMPARE(written, int(VirtualFileStore::maxStoreSize / VirtualFileStore::maxFileSize) - 1);
        QVERIFY(store.usedBytes() <= VirtualFileStore::maxStoreSize);
        QVERIFY(!store.files().contains(QStringLiteral("/f%1").arg(written)));

        // Growing an existing file counts only the growth; freeing makes room.
        QVERIFY(write(store, "/f0", 0, size, "again"));
        QCOMPARE(remove(store, "/f0"), 1);
        QVERIFY(write(store, "/g", 0, size, QByteArray()));

        // A flood of empty files is capped too.
        VirtualFileStore names;
        int created = 0;
        // The loop below ends only because empty files use up space too. Long names bring it to
        // the cap in fewer writes.
        const QString longName(4000, QLatin1Char('n'));
        while (write(names, longName + QString::number(created), 0, 0, QByteArray()))
            ++created;
        QVERIFY(created > 1000);
        QVERIFY(names.usedBytes() <= VirtualFileStore::maxStoreSize);
    }

    void throughTheProtocol()
    {
        QTemporaryDir data;
        // Set before the peer is made, because the simulated controller keeps its storage folder
        // under this path.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        VirtualPeer peer;
        VByteArray w = VirtualPeer::payload(COMM_FILE_WRITE);
        w.vbAppendString("/x/y.txt");
        w.vbAppendUint32(0);
        w.vbAppendUint32(3);
        w.append("abc");
        QCOMPARE(peer.request(w), QByteArray::fromHex("8e0000000001"));
        // The length is given explicitly because the bytes contain zeros, at which a plain C
        // string would end.
        QCOMPARE(peer.request(QByteArray("\x8f/x\0", 4)), QByteArray::fromHex("8f01"));
        // The reply holds the id, 00 for no further page, 01 for a folder, a count of 1 in four
        // bytes, and the name with its zero: 9 bytes.
        QCOMPARE(peer.request(QByteArray("\x8c/\0\0", 4)), QByteArray("\x8c\x00\x01\x00\x00\x00\x01x\0", 9));
        // Reading from offset 1 echoes that offset, gives the full size of 3, and then the
        // remaining bytes bc.
        QCOMPARE(peer.request(QByteArray("\x8d/x/y.txt\0\0\0\0\1", 14)),
                 QByteArray("\x8d\0\0\0\1\0\0\0\3bc", 11));
        QCOMPARE(peer.request(QByteArray("\x90/x\0", 4)), QByteArray::fromHex("9001"));
        QCOMPARE(peer.request(QByteArray("\x8c/\0\0", 4)), QByteArray::fromHex("8c00"));
    }

    void aLargeFolderListsCompletelyInPages()
    {
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        VirtualPeer peer;
        QStringList written;
        for (int i = 0; i < 200; ++i) {
            VByteArray w = VirtualPeer::payload(COMM_FILE_WRITE);
            // Three padded digits make the order of writing the same as the order of names, which
            // the final comparison needs. An entry takes 1 + 4 + 203 + 1 = 209 bytes, so 200 of
            // them come to 41,800.
            written
                << QStringLiteral("%1%2").arg(QString(200, QLatin1Char('f'))).arg(i, 3, 10, QLatin1Char('0'));
            w.vbAppendString(QLatin1Char('/') + written.last());
            w.vbAppendUint32(0);
            w.vbAppendUint32(1);
            QCOMPARE(peer.request(w).size(), 6);
        }

        // As a reader pages: from the last name received while more follow.
        QStringList listed;
        int pages = 0;
        // The limit of 100 pages ends the test if the flag for more entries never clears.
        for (bool more = true; more && pages < 100; ++pages) {
            VByteArray request = VirtualPeer::payload(COMM_FILE_LIST);
            request.vbAppendString(QStringLiteral("/"));
            request.vbAppendString(listed.isEmpty() ? QString() : listed.last());
            VByteArray reply(peer.request(request));
            QVERIFY2(!reply.isEmpty(), "a page was not sent");
            QVERIFY(reply.size() <= Packet::maxPayloadLength);
            QCOMPARE(reply.vbPopFrontUint8(), COMM_FILE_LIST);
            more = reply.vbPopFrontInt8() == 1;
            while (!reply.isEmpty()) {
                reply.vbPopFrontInt8();
                QCOMPARE(reply.vbPopFrontInt32(), 1);
                listed << reply.vbPopFrontString();
            }
        }
        QVERIFY(pages > 1);
        QCOMPARE(listed, written);
    }

    void aNameNoPageCanCarryIsLeftOut()
    {
        // Bytes that are not UTF-8 are stored as replacement characters,
        // three bytes each when listed: this name would fill 12,000 bytes.
        VirtualFileStore store;
        fillTree(store);
        VByteArray b;
        b.append('/');
        // The path is put together from bytes, as a QString could not carry 0xFF unchanged.
        b.append(QByteArray(4000, char(0xFF)));
        b.append(char(0));
        b.vbAppendUint32(0);
        b.vbAppendUint32(0);
        QCOMPARE(VByteArray(store.write(b)).right(1), QByteArray(1, 1));
        // The write succeeds and the file is stored beside the three from fillTree(); only the
        // listing leaves it out.
        QCOMPARE(store.files().size(), 4);
        // list() also requires the flag for more entries to be clear, so a reader is not sent
        // after an entry that never comes.
        QCOMPARE(list(store, "/"), (QList<Entry>{{true, 2, "a"}, {false, 5, "e.txt"}}));
    }
};

QTEST_GUILESS_MAIN(TestVirtualFiles)
#include "tst_virtualfiles.moc"
