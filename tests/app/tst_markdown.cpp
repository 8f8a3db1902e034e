/*
 * Checks the conversion of Markdown text to HTML, mostly by comparing complete HTML strings, so a
 * stray blank or a missing tag fails a row. Most tests go through Utility::md2html, whose document
 * type line render() strips; the others drive markdown::Parser directly to vary its configuration
 * or reuse one parser. The image tests run a small HTTP server on the loopback address and compare
 * the cache folder, the request count and the fetcher's signals. The tests share the palette
 * colours set once at the start, the image cache emptied before each test, and the environment
 * variable that places this cache. That variable has to be set before anything asks for the cache
 * folder, so main() does it first.
 */
#include "app/markdown/blockparser.h"
#include "app/markdown/imagecache.h"
#include "app/markdown/parser.h"
#include "app/utility.h"
#include "config/configutility.h"
#include "filesizelimit.h"
#include "links/netdownload.h"
#include "testhome.h"

#include <QDir>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <optional>
#include <sstream>

namespace {

// Begins the result of md2html, the line feed at its end included; the HTML of the first block
// follows directly.
const QString docType = QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
                                       "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n");

// The test palette's code colours, so a wrong colour name shows.
const QString codeBackground = QStringLiteral("#123456");
const QString codeText = QStringLiteral("#abcdef");

// The attribute lands right behind the closing quote of the style, so a caller passes it with its
// leading blank, as in codeOpen(" class=\"cpp\""). Without an argument the tag simply ends there.
QString codeOpen(const QString &classAttribute = {})
{
    return QStringLiteral("<pre style=\"background: %1; margin-left:12px; color:%2;\"%3>"
                          "<span style=\"font-family:'DejaVu Sans Mono';\"><code>\n")
        .arg(codeBackground, codeText, classAttribute);
}

const QString codeClose = QStringLiteral("</code></span></pre>");

// Each listed line ends with a line feed, so a trailing empty entry is a
// real empty line.
QString joinLines(const QStringList &lines)
{
    // No lines give an empty text, not a single line feed. {"a", ""} gives "a", a line feed and a
    // second one, which the parser reads as a line and an empty line.
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// md2html without its document type line.
QString render(const QStringList &lines)
{
    const QString html = Utility::md2html(joinLines(lines));
    // A missing document type is put into the returned text, so the caller's comparison fails and
    // shows it, where cutting blindly would eat part of the HTML.
    if (!html.startsWith(docType))
        return QStringLiteral("(no document type) ") + html;
    return html.mid(docType.size());
}

QString repeated(const QString &text, int times)
{
    return text.repeated(times);
}

QString crcName(const QString &stem, const QString &suffix)
{
    const QByteArray bytes = stem.toUtf8();
    return QString::number(ConfigUtility::crc32c(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                                 static_cast<unsigned int>(bytes.size()))) +
           suffix;
}

// Serves one body for every GET on a loopback port and counts the requests.
class ImageServer : public QTcpServer
{
public:
    explicit ImageServer(QByteArray body)
        : mBody(std::move(body))
    {
        // Everything runs in the thread that owns the server, so connections are accepted and
        // answered only while that thread's event loop runs, as in a signal spy's wait() or in
        // qWait().
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so they are taken until none
            // is left.
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // A request can come in several reads, so the bytes are gathered until the
                    // empty line that ends the header. The buffer belongs to the server and not to
                    // a socket, so requests have to come one after another.
                    mRequest += s->readAll();
                    if (!mRequest.contains("\r\n\r\n"))
                        return;
                    // The next request has to start with an empty buffer, or the old header's end
                    // would count as its own.
                    mRequest.clear();
                    ++requests;
                    // Neither the method nor the path is looked at. The stated length is that of
                    // the body, so the client can tell a whole image from a cut one.
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                             QByteArray::number(mBody.size()) + "\r\nConnection: close\r\n\r\n" + mBody);
                    // Closes only after the pending bytes are written, so the body still goes out
                    // whole.
                    s->disconnectFromHost();
                });
                // The socket is deleted from the event loop and not at once, because this signal
                // comes from the socket itself.
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    // Port 0 lets the system choose a free port. Passing port() after a close() brings the server
    // back at the address it had before.
    bool start(quint16 port = 0)
    {
        if (!listen(QHostAddress::LocalHost, port))
            return false;
        // Kept in a member because serverPort() returns 0 once the server is closed, while
        // address() and port() are still needed then.
        mPort = serverPort();
        return true;
    }
    QString address(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(mPort).arg(path);
    }
    quint16 port() const { return mPort; }

    // Counts the requests whose header came in whole; the tests compare it to prove that a
    // download did or did not happen.
    int requests = 0;

private:
    QByteArray mBody;
    QByteArray mRequest;
    quint16 mPort = 0;
};

// The eight bytes of the PNG signature and 17 bytes of text, 25 in all. The length is written out,
// so it must change with the text.
const QByteArray imageBody("\x89PNG\r\n\x1a\nnot really pixels", 25);

} // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot ending in _data
// supplies the rows for the slot of the same name. initTestCase() runs once before them all,
// init() before each test and again before each row.
class TestMarkdown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void emptyInputIsOnlyTheDocumentType();
    void documents_data();
    void documents();
    void inlineText_data();
    void inlineText();
    void parserConfiguration_data();
    void parserConfiguration();
    void longLines_data();
    void longLines();
    void deepNestingStaysBoundedAndKeepsText();
    void largeTextComesWhole_data();
    void largeTextComesWhole();

    void imageIsDownloadedOnceIntoTheCache();
    void imageServerDownKeepsThePlaceholderAndRetries();
    void imageThatCannotBeKeptIsNotCached_data();
    void imageThatCannotBeKeptIsNotCached();
    void imageCacheNameHoldingSlashIsNeverWritten();
    void imagesThatAreNotDownloaded();
    void imageSourceGoesThroughTheLaterRules();
    void codeColoursAreLookedUpForEachText();

    void md2htmlIsCallableFromQml();

private:
    QString imageFolder() const;
};

void TestMarkdown::initTestCase()
{
    // The expected code block tags are built from the same two constants, so these named colours
    // have to be set before a code block is rendered.
    Utility::setAppQColor(QStringLiteral("lightBackground"), QColor(codeBackground));
    Utility::setAppQColor(QStringLiteral("lightText"), QColor(codeText));
    // The cache lies in the test's own home, never in the user's.
    QVERIFY(imageFolder().startsWith(qEnvironmentVariable("XDG_CACHE_HOME")));
    // Inline rules also rewrite image sources, so a pair of these marks in the folder's path would
    // change the expected tags. A failure here stops the whole run and prints the path.
    QVERIFY2(!imageFolder().contains(QRegularExpression(QStringLiteral("[_*~`]"))),
             qPrintable(imageFolder()));
}

void TestMarkdown::init()
{
    // An image left by an earlier test would count as cached and suppress the download that the
    // next one waits for. Removing a folder that does not exist does no harm.
    QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).removeRecursively();
}

QString TestMarkdown::imageFolder() const
{
    // Looked up on every call and not stored, because one test moves the cache to another folder
    // while it runs.
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/img");
}

void TestMarkdown::emptyInputIsOnlyTheDocumentType()
{
    QCOMPARE(Utility::md2html(QString()), docType);
    // Empty lines alone open no block, so not even an empty paragraph appears.
    QCOMPARE(Utility::md2html(QStringLiteral("\n\n")), docType);
}

namespace {

// Covers the blocks one at a time and what may end a paragraph. A paragraph adds a blank after
// each of its lines, the last one included, which is why the expected text has one before the
// closing tag.
void addSimpleBlockRows()
{
    QTest::newRow("paragraph lines joined by a space") << QStringList{"One", "two"} << "<p>One two </p>";
    QTest::newRow("headline ends a paragraph")
        << QStringList{"Text", "# Title"} << "<p>Text </p><h1>Title</h1>";
    QTest::newRow("empty lines between blocks") << QStringList{"", "a", "", "", "b"} << "<p>a </p><p>b </p>";
    // The line's own two blanks and the one added after the line make three; only a line without
    // any character counts as empty.
    QTest::newRow("blanks open a paragraph") << QStringList{"  "} << "<p>   </p>";
    // Only "1. " starts an ordered list, so a number such as "2. " in the middle of a paragraph
    // remains text.
    QTest::newRow("2. stays in the paragraph") << QStringList{"a", "2. item"} << "<p>a 2. item </p>";
    QTest::newRow("- ends the paragraph") << QStringList{"a", "- item"} << "<p>a </p><ul><li>item</li></ul>";
    QTest::newRow("+ ends the paragraph") << QStringList{"a", "+ item"} << "<p>a </p><ul><li>item</li></ul>";
    // An asterisk opens a checklist and not a plain list, and the blank behind it stays in the
    // label, while "- " loses its blank.
    QTest::newRow("* ends the paragraph")
        << QStringList{"a", "* item"}
        << "<p>a </p><ul class=\"checklist\"><li><label> item</label></li></ul>";
    QTest::newRow("> ends the paragraph")
        << QStringList{"a", "> quote", "", ""} << "<p>a </p><blockquote><p>quote  </p></blockquote>";
    QTest::newRow("--- ends the paragraph") << QStringList{"a", "---"} << "<p>a </p><hr/>";
    QTest::newRow("table ends the paragraph") << QStringList{"a", "|table>", "x", "|<table"}
                                              << "<p>a </p><table><tbody><tr><td>x</td></tr></tbody></table>";
    QTest::newRow("fence ends the paragraph")
        << QStringList{"a", "```", "x", "```"} << "<p>a </p>" + codeOpen() + "x\n" + codeClose;
    QTest::newRow("tag ends the paragraph") << QStringList{"a", "<b>x</b>", ""} << "<p>a </p><b>x</b>";
    QTest::newRow("seven marks") << QStringList{"####### x"} << "<p>####### x </p>";
    QTest::newRow("no blank after the mark") << QStringList{"#x"} << "<p>#x </p>";
    QTest::newRow("h2") << QStringList{"## x"} << "<h2>x</h2>";
    QTest::newRow("h6") << QStringList{"###### x"} << "<h6>x</h6>";
    QTest::newRow("headline text is inline-parsed")
        << QStringList{"# a **b**"} << "<h1>a <strong>b</strong></h1>";
    // A horizontal line takes exactly three dashes; a fourth one makes it ordinary text.
    QTest::newRow("four dashes") << QStringList{"----"} << "<p>---- </p>";
    QTest::newRow("horizontal line") << QStringList{"---"} << "<hr/>";
    QTest::newRow("code with language")
        << QStringList{"```cpp", "a < b", "```"} << codeOpen(" class=\"cpp\"") + "a < b\n" + codeClose;
    QTest::newRow("code is not rewritten")
        << QStringList{"```", "**x** _y_ [a](b)", "```"} << codeOpen() + "**x** _y_ [a](b)\n" + codeClose;
    // Inside a code block only the bare fence closes. A fence with a language behind it is kept as
    // a line of code.
    QTest::newRow("fence inside code is a code line")
        << QStringList{"```", "```js", "```"} << codeOpen() + "```js\n" + codeClose;
    QTest::newRow("html block") << QStringList{"<b>bold</b>", ""} << "<b>bold</b>";
    // An empty line ends an HTML block only if the line before it ends with ">". Here the one
    // after "text" does not, so the block runs on to the one after the italic tag.
    QTest::newRow("html block goes on after a line without >")
        << QStringList{"<b>", "text", "", "<i>x</i>", ""} << "<b>text <i>x</i>";
    QTest::newRow("no LaTeX block in md2html") << QStringList{"$$"} << "<p>$$ </p>";
    // A carriage return before the line feed stays part of the line. It makes the block tests
    // fail, so the line falls back to a paragraph, where the carriage return becomes a line break
    // tag.
    QTest::newRow("carriage return fails the headline test")
        << QStringList{"# Title\r"} << "<p># Title<br> </p>";
    QTest::newRow("carriage return fails the list test") << QStringList{"- a\r"} << "<p>- a<br> </p>";
    // As paragraph text the first two backticks make an empty code span, and the third one is left
    // over.
    QTest::newRow("carriage return fails the fence test")
        << QStringList{"```\r"} << "<p><code></code>`<br> </p>";
}

// Covers the blocks that hold others. The empty entries at the end of many rows are the empty
// lines that close the open blocks.
void addListQuoteAndTableRows()
{
    QTest::newRow("checklist")
        << QStringList{"* one", "* two", ""}
        << "<ul class=\"checklist\"><li><label> one</label></li><li><label> two</label></li></ul>";
    // Within a checklist a line that starts with a box, with or without "- ", continues the
    // current item and opens no new one, so the box lands in the same label.
    QTest::newRow("checked box") << QStringList{"* task", "- [x] done", ""}
                                 << "<ul class=\"checklist\"><li><label> task<input type=\"checkbox\" "
                                    "checked=\"checked\"/> done</label></li></ul>";
    QTest::newRow("open box")
        << QStringList{"* task", "[ ] open", ""}
        << "<ul class=\"checklist\"><li><label> task<input type=\"checkbox\"/> open</label></li></ul>";
    // Two blanks of indentation open the inner list, which stays inside the label of its parent
    // item; the label closes after it.
    QTest::newRow("nested checklist") << QStringList{"* a", "  * b", "* c", ""}
                                      << "<ul class=\"checklist\"><li><label> a<ul "
                                         "class=\"checklist\"><li><label> b</label></li></ul></label></li>"
                                         "<li><label> c</label></li></ul>";
    QTest::newRow("nested unordered list")
        << QStringList{"- a", "  - b", "- c", ""} << "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>";
    // Once the list is open its type is settled: any number and even an asterisk add an item to
    // it.
    QTest::newRow("ordered list") << QStringList{"1. one", "2. two", "* three", ""}
                                  << "<ol><li>one</li><li>two</li><li>three</li></ol>";
    QTest::newRow("2. alone is a paragraph") << QStringList{"2. x"} << "<p>2. x </p>";
    QTest::newRow("1. opens a list") << QStringList{"1. x", ""} << "<ol><li>x</li></ol>";
    // A dash is the exception to that: it opens an unordered list inside the current item, even
    // without indentation.
    QTest::newRow("- in an ordered list nests a list")
        << QStringList{"1. a", "- b", ""} << "<ol><li>a<ul><li>b</li></ul></li></ol>";
    QTest::newRow("item text is inline-parsed")
        << QStringList{"- **a**", ""} << "<ul><li><strong>a</strong></li></ul>";
    // The separator line splits the table into sections. With one separator the first section is
    // the head and the second the body.
    QTest::newRow("table with head and body")
        << QStringList{"|table>", "h1|h2", "- | - | -", "a|b", "|<table"}
        << "<table><thead><tr><th>h1</th><th>h2</th></tr></thead><tbody><tr><td>a</td><td>b</td></tr></"
           "tbody></table>";
    // A table without a separator has a body only; its first row is not taken as a head.
    QTest::newRow("table with one section") << QStringList{"|table>", "a|b", "|<table"}
                                            << "<table><tbody><tr><td>a</td><td>b</td></tr></tbody></table>";
    // Two separators give three sections, and the last one becomes the footer.
    QTest::newRow("table with a footer")
        << QStringList{"|table>", "h", "- | - | -", "b", "- | - | -", "f", "|<table"}
        << "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>b</td></tr></tbody>"
           "<tfoot><tr><td>f</td></tr></tfoot></table>";
    // A bar at the start of the line makes an empty first cell, while one at the end adds none.
    // Blanks around the text are kept, and an empty line gives a row without cells.
    QTest::newRow("table cells")
        << QStringList{"|table>", "| **a** |b|", "", "|<table"}
        << "<table><tbody><tr><td></td><td> <strong>a</strong> </td><td>b</td></tr><tr></tr></tbody></table>";
    // A quoted line gets one blank from its quote and one from the paragraph, so two blanks follow
    // each of them. In the double quote further down there are three.
    QTest::newRow("quote") << QStringList{"> a", "> b", "", ""} << "<blockquote><p>a  b  </p></blockquote>";
    // The first empty line ends only the paragraph inside the quote. The quote stays open, so the
    // unmarked line after it still belongs to it.
    QTest::newRow("second paragraph in a quote")
        << QStringList{"> a", "", "plain", ""} << "<blockquote><p>a  </p><p>plain  </p></blockquote>";
    QTest::newRow("a lone > does not end the quote")
        << QStringList{"> a", ">", "> b", "", ""} << "<blockquote><p>a  </p><p>b  </p></blockquote>";
    QTest::newRow(">> opens an inner quote")
        << QStringList{">> x", "", "", ""} << "<blockquote><blockquote><p>x   </p></blockquote></blockquote>";
    // With a blank between the marks the second one is dropped without opening a level, and the
    // blank in front of the text remains.
    QTest::newRow("> > is one quote")
        << QStringList{"> > x", "", ""} << "<blockquote><p> x  </p></blockquote>";
    // The line that ends the inner paragraph is handed on to the block it opens, so it is not
    // lost. The blank that the quote adds shows up in the item's text.
    QTest::newRow("quote opens the block that ends its paragraph")
        << QStringList{"> a", "> - b", "", ""} << "<blockquote><p>a  </p><ul><li>b </li></ul></blockquote>";
    QTest::newRow("quote opens the headline that ends its paragraph")
        << QStringList{"> a", "> # T", ""} << "<blockquote><p>a  </p><h1>T </h1></blockquote>";
    // The closing fence ends the code but not the quote; the empty line after it does that. Lines
    // of code get no added blank.
    QTest::newRow("code in a quote ends at its fence")
        << QStringList{"> ```", "> x < y", "> ```", "", "after"}
        << "<blockquote>" + codeOpen() + "x < y\n" + codeClose + "</blockquote><p>after </p>";
    QTest::newRow("code language in a quote")
        << QStringList{"> ```js", "> ```", ""}
        << "<blockquote>" + codeOpen(" class=\"js\"") + codeClose + "</blockquote>";
    QTest::newRow("html in a quote ends at an empty line")
        << QStringList{"> <b>x</b>", "", "", "after"} << "<blockquote><b>x</b></blockquote><p>after </p>";
}

// Text is not lost: at the end of the input open blocks finish as if empty
// lines followed.
void addEndOfInputRows()
{
    QTest::newRow("paragraph") << QStringList{"a"} << "<p>a </p>";
    QTest::newRow("list") << QStringList{"- a", "  - b"} << "<ul><li>a<ul><li>b</li></ul></li></ul>";
    QTest::newRow("code without its fence") << QStringList{"```", "x"} << codeOpen() + "x\n" + codeClose;
    // The block is written as far as it came; no closing tag is made up for the open one.
    QTest::newRow("html without a closing >") << QStringList{"<b>", "text"} << "<b>text ";
    QTest::newRow("table without its end line")
        << QStringList{"|table>", "a|b"} << "<table><tbody><tr><td>a</td><td>b</td></tr></tbody></table>";
    QTest::newRow("quoted paragraph") << QStringList{"> a"} << "<blockquote><p>a  </p></blockquote>";
    QTest::newRow("code in a quote") << QStringList{"> ```", "> x"}
                                     << "<blockquote>" + codeOpen() + "x\n" + codeClose + "</blockquote>";
}

} // namespace

// The columns have to exist before the first row is added, and each helper's rows must supply a
// list of lines and the HTML, in that order.
void TestMarkdown::documents_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("html");
    addSimpleBlockRows();
    addListQuoteAndTableRows();
    addEndOfInputRows();
}

void TestMarkdown::documents()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, html);
    QCOMPARE(render(lines), html);
}

// Each row is one line of text and what is expected between the paragraph tags.
void TestMarkdown::inlineText_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("text");

    QTest::newRow("strong") << "a **b** c"
                            << "a <strong>b</strong> c";
    QTest::newRow("strong underscores") << "__b__"
                                        << "<strong>b</strong>";
    QTest::newRow("two strong pairs") << "**a** and **b**"
                                      << "<strong>a</strong> and <strong>b</strong>";
    // The first two asterisks open the pair, so the surplus one falls inside the strong text.
    QTest::newRow("strong keeps a lone asterisk") << "***a**"
                                                  << "<strong>*a</strong>";
    QTest::newRow("em") << "x_y_z"
                        << "x<em>y</em>z";
    // Word boundaries do not matter: two underscores within a name are enough for emphasis.
    QTest::newRow("em inside words") << "snake_case_name"
                                     << "snake<em>case</em>name";
    // Single asterisks give an italic tag, while single underscores give an em tag.
    QTest::newRow("italic") << "2*3*4"
                            << "2<i>3</i>4";
    QTest::newRow("single asterisk stays") << "a * b"
                                           << "a * b";
    QTest::newRow("strike") << "~~old~~"
                            << "<s>old</s>";
    // Text in a code span is not protected, unlike that in a fenced block: the underscores are
    // already replaced when the span is made.
    QTest::newRow("pairs run before code spans") << "`a_b_c`"
                                                 << "<code>a<em>b</em>c</code>";
    QTest::newRow("link") << "[text](url)"
                          << "<a href=\"url\">text</a>";
    // Emphasis also works on the target inside the tag, so two underscores in an address change
    // it. The image tests keep their paths free of such pairs for this reason.
    QTest::newRow("underscores in a link target") << "[t](a_b_c)"
                                                  << "<a href=\"a<em>b</em>c\">t</a>";
    // The target is taken as far as it can go, so the text up to the last closing parenthesis
    // belongs to it. As the next row shows, an opening bracket stops it.
    QTest::newRow("link target runs to the last parenthesis") << "[a](x) and (y)"
                                                              << "<a href=\"x) and (y\">a</a>";
    QTest::newRow("link target stops before the next bracket") << "[a](x) [b](y)"
                                                               << "<a href=\"x\">a</a> <a href=\"y\">b</a>";
    QTest::newRow("link text from the first bracket") << "[[a](b)"
                                                      << "<a href=\"b\">[a</a>";
    QTest::newRow("no link without parentheses") << "[a] (b)"
                                                 << "[a] (b)";
    QTest::newRow("no link without closing parenthesis") << "[a](b"
                                                         << "[a](b";
    QTest::newRow("nothing is escaped") << "a < b & \"c\""
                                        << "a < b & \"c\"";
    QTest::newRow("raw html in text") << "x <i>y</i>"
                                      << "x <i>y</i>";
    QTest::newRow("carriage return inside a line") << "a\rb"
                                                   << "a<br>b";
}

void TestMarkdown::inlineText()
{
    QFETCH(QString, line);
    QFETCH(QString, text);
    // A single line without a block mark always gives one paragraph, with the added blank at its
    // end.
    QCOMPARE(render({line}), QStringLiteral("<p>%1 </p>").arg(text));
}

// Calls the parser with single features switched. For the rows that start with false no
// configuration object is made, so their other settings have no effect.
void TestMarkdown::parserConfiguration_data()
{
    using namespace markdown;
    QTest::addColumn<bool>("configured");
    QTest::addColumn<uint>("bits");
    QTest::addColumn<bool>("emphasisOn");
    QTest::addColumn<bool>("htmlInParagraphs");
    QTest::addColumn<bool>("headlineInline");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("html");

    const uint all = AllKinds;
    // Without a configuration LaTeX blocks are recognised, which md2html does not do. Their lines
    // come out unchanged, line feeds and underscores included, until a line ends with the two
    // dollar signs.
    QTest::newRow("no configuration makes LaTeX blocks")
        << false << all << true << true << true << QStringList{"$$ a", "b_c_", "d $$", "x"}
        << "$$ a\nb_c_\nd $$\n<p>x </p>";
    // The same two dollar signs open and close the block, so the next line is a paragraph again.
    QTest::newRow("a first line of $$ ends the LaTeX block")
        << false << all << true << true << true << QStringList{"$$", "x"} << "$$\n<p>x </p>";
    QTest::newRow("emphasis off") << true << all << false << true << true << QStringList{"x_y_z"}
                                  << "<p>x_y_z </p>";
    // Without the tags, a line break tag ends the paragraph, so that two of them still stand
    // apart.
    QTest::newRow("no paragraph tags") << true << uint(all & ~ParagraphTagsKind) << true << true << true
                                       << QStringList{"One", "two", ""} << "One two <br/>";
    QTest::newRow("headline without inline text")
        << true << all << true << true << false << QStringList{"# a_b_c"} << "<h1>a_b_c</h1>";
    // With the checklist off, the asterisk falls through to the unordered list and its blank is
    // dropped as for a dash.
    QTest::newRow("no checklist: * opens a list") << true << uint(all & ~ChecklistKind) << true << true
                                                  << true << QStringList{"* a", ""} << "<ul><li>a</li></ul>";
    QTest::newRow("no html block: tags are paragraph text")
        << true << uint(all & ~HtmlKind) << true << true << true << QStringList{"<b>x</b>", ""}
        << "<p><b>x</b> </p>";
    // The cleared bit alone would give a paragraph, as in the row before. Switching off HTML in
    // paragraphs brings the HTML block back.
    QTest::newRow("html outside paragraphs sets the html bit")
        << true << uint(all & ~HtmlKind) << true << false << true << QStringList{"<b>x</b>", ""}
        << "<b>x</b>";
    // The link rule knows nothing of the exclamation mark, which stays in front of the link as
    // text.
    QTest::newRow("no image parser: the link parser takes it")
        << true << uint(all & ~ImageKind) << true << true << true << QStringList{"![a](b)"}
        << "<p>!<a href=\"b\">a</a> </p>";
}

void TestMarkdown::parserConfiguration()
{
    QFETCH(bool, configured);
    QFETCH(uint, bits);
    QFETCH(bool, emphasisOn);
    QFETCH(bool, htmlInParagraphs);
    QFETCH(bool, headlineInline);
    QFETCH(QStringList, lines);
    QFETCH(QString, html);

    // Stays null for the unconfigured rows, which is how the parser is told to use its defaults.
    std::shared_ptr<markdown::ParserConfig> config;
    if (configured) {
        config = std::make_shared<markdown::ParserConfig>();
        config->parserBits = bits;
        config->emphasisOn = emphasisOn;
        config->htmlInParagraphs = htmlInParagraphs;
        config->headlineInline = headlineInline;
    }
    const markdown::Parser parser(config);
    std::istringstream input(joinLines(lines).toStdString());
    // The parser itself writes no document type line, so the HTML is compared as it is.
    QCOMPARE(QString::fromStdString(parser.Parse(input)), html);
}

void TestMarkdown::longLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("html");

    // The sizes add up to lines of exactly 100000 characters: 2 + 49998 + 49998 + 2 for the
    // headline, and 1 + 49998 + 2 + 49998 + 1 for the link.
    const QString a = QString(49998, QLatin1Char('a'));
    const QString b = QString(49998, QLatin1Char('b'));
    QTest::newRow("headline of 100000") << "# " + a + a + "aa"
                                        << "<h1>" + a + a + "aa</h1>";
    QTest::newRow("link of 100000") << "[" + a + "](" + b + ")"
                                    << "<p><a href=\"" + b + "\">" + a + "</a> </p>";
    QTest::newRow("20000 strong pairs")
        << repeated(QStringLiteral("**x**"), 20000)
        << "<p>" + repeated(QStringLiteral("<strong>x</strong>"), 20000) + " </p>";
    // Four underscores make one empty strong pair, so 100000 of them give 25000 pairs and leave
    // none over.
    QTest::newRow("100000 underscores")
        << QString(100000, QLatin1Char('_'))
        << "<p>" + repeated(QStringLiteral("<strong></strong>"), 25000) + " </p>";
    // None of the openers in this and the next two rows is ever completed, so the text must come
    // out unchanged. A search that ran to the line's end from each of 100000 brackets would take
    // about 5,000,000,000 steps.
    QTest::newRow("100000 open brackets")
        << QString(100000, QLatin1Char('[')) << "<p>" + QString(100000, QLatin1Char('[')) + " </p>";
    QTest::newRow("50000 image openers")
        << repeated(QStringLiteral("!["), 50000) << "<p>" + repeated(QStringLiteral("!["), 50000) + " </p>";
    QTest::newRow("25000 unfinished links") << repeated(QStringLiteral("[a]("), 25000)
                                            << "<p>" + repeated(QStringLiteral("[a]("), 25000) + " </p>";
    QTest::newRow("100000 carriage returns")
        << QString(100000, QLatin1Char('\r')) << "<p>" + repeated(QStringLiteral("<br>"), 100000) + " </p>";
}

void TestMarkdown::longLines()
{
    QFETCH(QString, line);
    QFETCH(QString, html);
    QCOMPARE(render({line}), html);
}

void TestMarkdown::deepNestingStaysBoundedAndKeepsText()
{
    // The outermost block comes on top of the nested ones, so one more than the limit is open at
    // the deepest point.
    const int levels = markdown::BlockParser::maxNesting + 1;

    // Each quote level takes one ">"; past the limit the rest is text.
    const int marks = 100000;
    // The marks beyond the limit appear as text right inside the innermost quote, without
    // paragraph tags. Each quote adds its blank to the line, so there are as many blanks as
    // levels.
    QCOMPARE(render({QString(marks, QLatin1Char('>'))}),
             repeated(QStringLiteral("<blockquote>"), levels) + QString(marks - levels, QLatin1Char('>')) +
                 QString(levels, QLatin1Char(' ')) + repeated(QStringLiteral("</blockquote>"), levels));

    // Each line indented two further nests a list one deeper.
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QString(2 * i, QLatin1Char(' ')) + QStringLiteral("- x");
    const QString html = render(lines);
    QCOMPARE(html.count(QStringLiteral("<ul>")), levels);
    QCOMPARE(html.count(QStringLiteral("</ul>")), levels);
    // No tag in this HTML holds an "x", so the count is that of the items' texts. The items past
    // the limit must still be there, although they open no list of their own.
    QCOMPARE(html.count(QLatin1Char('x')), 300);
}

// A text whose HTML is many times the piece the renderer decodes at once
// comes out as the parser writes it in one buffer: no piece lost, doubled or
// cut inside a character, blocks open across a piece's end included. The
// renderer converts the text a line at a time, as the whole text would be:
// a lone surrogate too. Its document has room for three times the text:
// HTML that outgrows it, and a text of megabytes, come out whole as well.
void TestMarkdown::largeTextComesWhole_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("block");
    QTest::addColumn<qsizetype>("bytes");
    // Several times the size at which the parser passes its output on, so pieces end in the middle
    // of the text and not only at its end.
    const qsizetype pieces = 6 * qsizetype(markdown::Parser::flushBytes);
    QTest::newRow("two-byte characters in paragraphs") << QStringLiteral("é") << QString() << pieces;
    QTest::newRow("three-byte characters in a quote")
        << QStringLiteral("€") << QStringLiteral("> ") << pieces;
    QTest::newRow("four-byte characters in a list") << QStringLiteral("😀") << QStringLiteral("- ") << pieces;
    QTest::newRow("mixed in a code block") << QStringLiteral("aé€😀") << QStringLiteral("    ") << pieces;
    // The "a" keeps the two halves apart. When the unit is repeated a low half meets the next high
    // one, and that order is no pair either.
    QTest::newRow("lone surrogates") << QString(QChar(0xD83D)) + QStringLiteral("a") + QChar(0xDE00)
                                     << QString() << pieces;
    // Five characters of text become 18 of HTML, so the result is about 3.6 times as long as its
    // source.
    QTest::newRow("HTML of more than three times the text")
        << QStringLiteral("**x**") << QStringLiteral("# ") << (qsizetype(1) << 20);
    QTest::newRow("megabytes of text")
        << QStringLiteral("a_b_") << QStringLiteral("* ") << (qsizetype(3) << 20);
}

void TestMarkdown::largeTextComesWhole()
{
    QFETCH(QString, unit);
    QFETCH(QString, block);
    QFETCH(qsizetype, bytes);
    QStringList lines;
    qsizetype size = 0;
    // Lines of every length up to 97 units, so that the pieces end at
    // changing places; an empty line now and then ends a block.
    for (int i = 0; size < bytes; ++i) {
        // Every 41st line is empty; the others repeat the unit 1 to 97 times. As 41 and 97 have no
        // common factor, the empty lines fall at different lengths from round to round.
        const QString line =
            i % 41 == 40 ? QString() : block + unit.repeated(1 + i % 97) + QStringLiteral(" **b**");
        lines << line;
        // Counts UTF-8 bytes and leaves out the line feeds, so the finished text is at least as
        // large as asked for.
        size += line.toUtf8().size();
    }
    const QString text = joinLines(lines);

    auto config = std::make_shared<markdown::ParserConfig>();
    // md2html makes no LaTeX blocks, so the parser compared with it has to leave them out too. The
    // cast makes the complement that of an unsigned 32-bit value.
    config->parserBits = markdown::AllKinds & ~std::uint32_t(markdown::LatexBlockKind);
    const markdown::Parser parser(config);
    std::istringstream input(text.toStdString());
    // Rendering an empty text yields just the document type line, which the parser does not write
    // itself.
    const QString whole = Utility::md2html(QString()) + QString::fromStdString(parser.Parse(input));

    const QString rendered = Utility::md2html(text);
    // A character cut at the end of a piece and decoded in two parts would leave this mark behind.
    QVERIFY(!rendered.contains(QChar::ReplacementCharacter));
    // Comparing the sizes first gives two readable numbers when text is lost or doubled; the check
    // after it can only say that the texts differ.
    QCOMPARE(rendered.size(), whole.size());
    QVERIFY(rendered == whole);
}

// The rendering never waits for the network: the image tag names the cache
// file at once, the download runs in the background and announces itself.
void TestMarkdown::imageIsDownloadedOnceIntoTheCache()
{
    ImageServer server(imageBody);
    QVERIFY(server.start());
    const QString address = server.address(QStringLiteral("pics/logo.png"));
    // The last four characters are the suffix ".png", which is not part of the checksum.
    const QString cached =
        imageFolder() + QLatin1Char('/') + crcName(address.chopped(4), QStringLiteral(".png"));
    const QString expected = QStringLiteral("<p><img src=\"%1\" alt=\"logo\"/> </p>").arg(cached);
    Utility utility;
    // The spy has to be connected before the rendering starts the download, or the signal could be
    // missed.
    QSignalSpy arrived(&utility, &Utility::markdownImageArrived);

    QCOMPARE(render({"![logo](" + address + ")"}), expected);
    // The server cannot answer before the event loop runs in the wait below, so a file at this
    // point would mean that the rendering had waited for it.
    QVERIFY(!QFile::exists(cached));
    QCOMPARE(render({"![logo](" + address + ")"}), expected); // still on its way: no second request
    QVERIFY(arrived.wait(10000));
    QCOMPARE(arrived.first().at(0).toString(), address);
    QCOMPARE(server.requests, 1);
    QCOMPARE(Utility::readAllFromFile(cached), imageBody);
    // Only the image folder is made in the cache.
    QCOMPARE(QDir(imageFolder() + QStringLiteral("/..")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("img")});

    QCOMPARE(render({"![logo](" + address + ")"}), expected);
    // Lets the event loop run for a moment, so that a needless request would reach the server
    // before the count is compared.
    QTest::qWait(50);
    QCOMPARE(server.requests, 1);

    // A copy never expires: a year-old one is shown and not fetched again.
    QFile old(cached);
    // The file time can be set only on an open file, and this mode leaves the content as it is.
    QVERIFY(old.open(QIODevice::ReadWrite));
    QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-365), QFileDevice::FileModificationTime));
    old.close();
    QCOMPARE(render({"![logo](" + address + ")"}), expected);
    // The wait returns false when its time runs out without a signal, which is the wanted result
    // here.
    QVERIFY(!arrived.wait(300));
    QCOMPARE(server.requests, 1);
}

void TestMarkdown::imageServerDownKeepsThePlaceholderAndRetries()
{
    ImageServer server(imageBody);
    QVERIFY(server.start());
    // Starting and closing the server yields a port on which nothing listens any more, so the
    // connection is refused.
    server.close();
    const QString address = server.address(QStringLiteral("down.png"));
    const QString cached =
        imageFolder() + QLatin1Char('/') + crcName(address.chopped(4), QStringLiteral(".png"));
    const QString expected = QStringLiteral("<p><img src=\"%1\" alt=\"d\"/> </p>").arg(cached);
    QSignalSpy failed(markdown::ImageFetcher::instance(), &markdown::ImageFetcher::failed);
    QSignalSpy arrived(markdown::ImageFetcher::instance(), &markdown::ImageFetcher::arrived);

    QCOMPARE(render({"![d](" + address + ")"}), expected);
    // After this signal the address must no longer count as being on its way, or the second
    // rendering would not ask again.
    QVERIFY(failed.wait(10000));
    QVERIFY(!QFile::exists(cached));

    // The same port gives the same address, and with it the same cache name as in the failed
    // attempt.
    QVERIFY(server.start(server.port()));
    QCOMPARE(render({"![d](" + address + ")"}), expected);
    QVERIFY(arrived.wait(10000));
    QCOMPARE(server.requests, 1);
    QCOMPARE(Utility::readAllFromFile(cached), imageBody);
}

// An image past its bound, or one the disk cannot hold, is not cached.
void TestMarkdown::imageThatCannotBeKeptIsNotCached_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("diskFull");
    // One byte more than the bound is the smallest body that has to be refused.
    QTest::newRow("past the bound") << QByteArray(NetDownload::maxImageBytes + 1, 'x') << false;
    QTest::newRow("disk full") << imageBody << true;
}
void TestMarkdown::imageThatCannotBeKeptIsNotCached()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, diskFull);
    ImageServer server(body);
    QVERIFY(server.start());
    const QString address = server.address(QStringLiteral("big.png"));
    const QString cached =
        imageFolder() + QLatin1Char('/') + crcName(address.chopped(4), QStringLiteral(".png"));
    QSignalSpy failed(markdown::ImageFetcher::instance(), &markdown::ImageFetcher::failed);
    {
        // The limit is set up only for the row that needs it. It ends with this block, after the
        // failure was reported and before the folder is checked.
        std::optional<FileSizeLimit> limit;
        if (diskFull)
            limit.emplace(4);
        render({"![b](" + address + ")"});
        QVERIFY(failed.wait(10000));
    }
    QVERIFY(!QFile::exists(cached));
    // Looks for any file, not just the image, so a partly written one under another name would
    // fail too. A missing folder also gives an empty list.
    QVERIFY(QDir(imageFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void TestMarkdown::imageCacheNameHoldingSlashIsNeverWritten()
{
    // The last "." is in the host, so the cache name holds "/": the image
    // keeps its address and nothing is fetched for a file never written.
    ImageServer server(imageBody);
    QVERIFY(server.start());
    const QString address = server.address(QStringLiteral("logo"));
    const QString expected = QStringLiteral("<p><img src=\"%1\" alt=\"l\"/> </p>").arg(address);

    QCOMPARE(render({"![l](" + address + ")"}), expected);
    QCOMPARE(render({"![l](" + address + ")"}), expected);
    QTest::qWait(50);
    // The second rendering must not ask either, so the count stays at zero after both.
    QCOMPARE(server.requests, 0);
    QVERIFY(QDir(imageFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void TestMarkdown::imagesThatAreNotDownloaded()
{
    ImageServer server(imageBody);
    QVERIFY(server.start());
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/markdownimages-XXXXXX"));
    // The random part of the name consists of letters, but the system's temporary folder could
    // hold an underscore, and a pair of them would change the sources.
    QVERIFY2(!dir.path().contains(QLatin1Char('_')), qPrintable(dir.path()));
    const QString one = dir.filePath(QStringLiteral("one.png"));
    const QString two = dir.filePath(QStringLiteral("two.png"));
    // These files exist, so a source that names a local file must come out as written, also with
    // two images in one line.
    for (const QString &file : {one, two}) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(imageBody);
    }

    QCOMPARE(render({"![first](" + one + ") and ![second](" + two + ")"}),
             QStringLiteral("<p><img src=\"%1\" alt=\"first\"/> and <img src=\"%2\" alt=\"second\"/> </p>")
                 .arg(one, two));

    // The FTP address carries the test server's port, so an attempt to fetch it could not go
    // unnoticed. The last entry is an image without any source.
    const QStringList others = {
        QStringLiteral("ftp://127.0.0.1:%1/x.png").arg(server.port()),
        QStringLiteral("file:///no/such/folder/x.png"),
        QStringLiteral("pics/x.png"),
        QString(),
    };
    for (const QString &path : others) {
        QCOMPARE(render({"![o](" + path + ")"}),
                 QStringLiteral("<p><img src=\"%1\" alt=\"o\"/> </p>").arg(path));
    }
    QCOMPARE(server.requests, 0);
    // Stronger than an empty folder: it is made only when a download needs it, so here it must not
    // exist at all.
    QVERIFY(!QDir(imageFolder()).exists());
}

void TestMarkdown::imageSourceGoesThroughTheLaterRules()
{
    // The rules after the image rule see its source as text: a cache folder
    // holding a "_" pair gets emphasis, although the line held no "_".
    QTemporaryDir cacheHome(QDir::tempPath() + QStringLiteral("/markdowncache-XXXXXX"));
    // The underscores must come from the subfolder added below and from nowhere else, or the
    // expected emphasis would be at the wrong place.
    QVERIFY2(!cacheHome.path().contains(QRegularExpression(QStringLiteral("[_*~`]"))),
             qPrintable(cacheHome.path()));
    const QByteArray savedCacheHome = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", (cacheHome.path() + QStringLiteral("/x_y_z")).toUtf8());
    // Restores the variable also when a check fails and leaves the function early; the tests after
    // this one compute their cache folder from it.
    const auto restore = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", savedCacheHome); });

    ImageServer server(imageBody);
    QVERIFY(server.start());
    const QString address = server.address(QStringLiteral("pic.png"));
    const QString cached =
        imageFolder() + QLatin1Char('/') + crcName(address.chopped(4), QStringLiteral(".png"));
    QVERIFY(cached.startsWith(cacheHome.path() + QStringLiteral("/x_y_z/")));
    // Works on a copy, since replace() changes the string in place and the path on disk keeps its
    // underscores.
    const QString shown = QString(cached).replace(QStringLiteral("x_y_z"), QStringLiteral("x<em>y</em>z"));
    QSignalSpy arrived(markdown::ImageFetcher::instance(), &markdown::ImageFetcher::arrived);

    // The same image twice in a line: the same source, one download.
    QCOMPARE(render({"![a](" + address + ") ![b](" + address + ")"}),
             QStringLiteral("<p><img src=\"%1\" alt=\"a\"/> <img src=\"%1\" alt=\"b\"/> </p>").arg(shown));
    // The download has to be finished before the function returns, because the temporary folder it
    // writes to is removed then.
    QVERIFY(arrived.wait(10000));
    QCOMPARE(server.requests, 1);
}

void TestMarkdown::codeColoursAreLookedUpForEachText()
{
    // A parser that renders again after a theme change shows the new colours.
    const markdown::Parser parser;
    const auto codeOf = [&parser] {
        std::istringstream input("```\nx\n```\n");
        return QString::fromStdString(parser.Parse(input));
    };
    QCOMPARE(codeOf(), codeOpen() + QStringLiteral("x\n") + codeClose);

    Utility::setAppQColor(QStringLiteral("lightBackground"), QColor(QStringLiteral("#010203")));
    // The later tests expect the test palette, so the colour is put back on every way out of the
    // function.
    const auto restore =
        qScopeGuard([] { Utility::setAppQColor(QStringLiteral("lightBackground"), QColor(codeBackground)); });
    // Only the background was changed, so the text colour must still be the old one.
    QCOMPARE(codeOf(), codeOpen().replace(codeBackground, QStringLiteral("#010203")) + QStringLiteral("x\n") +
                           codeClose);
}

void TestMarkdown::md2htmlIsCallableFromQml()
{
    Utility utility;
    QString html;
    // The call by name succeeds only if the method is known to Qt's meta-object system, which is
    // also what QML relies on. The return type has to match the declared one.
    QVERIFY(QMetaObject::invokeMethod(&utility, "md2html", Q_RETURN_ARG(QString, html),
                                      Q_ARG(QString, QStringLiteral("**a**"))));
    QCOMPARE(html, docType + QStringLiteral("<p><strong>a</strong> </p>"));
}

int main(int argc, char **argv)
{
    // The image cache lies in a temporary home. The inline parsers run on an
    // image's source as on any text, so its path holds no "_" (no pair of
    // them may turn into emphasis) and the sources compare whole.
    TestHome home(QStringLiteral("markdowntest"));
    // Lives until main() returns, so the folder outlasts every test and is then removed with the
    // images in it.
    QTemporaryDir cacheHome(QDir::tempPath() + QStringLiteral("/markdowncache-XXXXXX"));
    // Set before the application object and the tests exist, so no cache path is ever computed
    // from the user's own setting.
    qputenv("XDG_CACHE_HOME", cacheHome.path().toUtf8());
    // The sockets, the signal spies' waits and the delayed deletions need an event loop, which
    // requires this object.
    QCoreApplication app(argc, argv);
    TestMarkdown test;
    // The number of failed tests becomes the exit code, so zero means that all of them passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_markdown.moc"
