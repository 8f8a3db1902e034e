#include "markdown.h"

#include "markdownlog.h"
#include "parser.h"

#include <algorithm>
#include <string_view>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

Q_LOGGING_CATEGORY(lcMarkdown, "brindlow.app.markdown")

namespace markdown {

namespace {

constexpr std::string_view docType = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
                                     "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n";

// The length of `html` up to the end of its last whole UTF-8 sequence: a
// piece cut there decodes on its own.
std::size_t wholeSequences(const std::string &html)
{
    const std::size_t size = html.size();
    // The first byte of the last sequence: at most three continuation bytes
    // back.
    std::size_t start = size;
    while (start > 0 && size - start < 4) {
        --start;
        if ((uchar(html[start]) & 0xC0) != 0x80)
            break;
    }
    const uchar first = start < size ? uchar(html[start]) : 0;
    if (first < 0xC0)
        return size; // ASCII, or no lead byte: the decoder replaces those
    const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
    return size - start >= length ? size : start;
}

// The lines of the text in UTF-8, one at a time into the parser's buffer:
// the text converted whole would be a buffer as large as the text, fresh
// pages that a large text's rendering would fault in for nothing.
class LineReader
{
public:
    explicit LineReader(const QString &text)
        : mText(text)
    {
    }

    // As std::getline reads them: a last line without its line feed counts,
    // an empty one after the last line feed does not.
    bool next(std::string &line)
    {
        if (mStart >= mText.size())
            return false;
        qsizetype end = mText.indexOf(u'\n', mStart);
        if (end < 0)
            end = mText.size();
        toUtf8(QStringView(mText).sliced(mStart, end - mStart), line);
        mStart = end + 1;
        return true;
    }

private:
    // Most lines are ASCII, copied as they are; any other goes through
    // QString's own conversion, which a conversion of the whole text does.
    static void toUtf8(QStringView text, std::string &out)
    {
        out.resize(std::size_t(text.size()));
        char *to = out.data();
        for (const QChar c : text) {
            if (c.unicode() >= 0x80) {
                const QByteArray bytes = text.toUtf8();
                out.assign(bytes.constData(), std::size_t(bytes.size()));
                return;
            }
            *to++ = char(c.unicode());
        }
    }

    const QString &mText;
    qsizetype mStart = 0;
};

// The document the HTML is decoded into. A large text's HTML is megabytes
// of fresh memory, and faulting it in a page at a time was the larger part
// of its rendering's time (some microseconds a page, many more on a virtual
// machine): the buffer asks the kernel for huge pages where whole ones fit,
// and has the pages the next pieces go to mapped some at a time, in one
// call each, ahead of writing them.
class Document
{
public:
    explicit Document(qsizetype reservedChars)
    {
        mText.reserve(reservedChars);
        mMappedBegin = begin();
        adviseHugePages();
    }

    // Takes the whole UTF-8 sequences from the front of `html`.
    void append(std::string &html)
    {
        const std::size_t whole = wholeSequences(html);
        const QString piece = QString::fromUtf8(html.data(), qsizetype(whole));
        html.erase(0, whole);
        mapAhead(mText.size() + piece.size());
        mText.append(piece);
        if (begin() != mMappedBegin) {
            // The HTML outgrew the room: the append moved it to a larger
            // buffer, whose pages are new.
            mMappedBegin = begin();
            mMappedEnd = 0;
            adviseHugePages();
        }
    }

    // The document, with what is left of `html` (a cut sequence, if any).
    QString take(const std::string &html)
    {
        mText.append(QString::fromUtf8(html.data(), qsizetype(html.size())));
        return std::move(mText);
    }

private:
    static constexpr quintptr hugePageBytes = quintptr(2) << 20;
    static constexpr quintptr pageBytes = 4096;
    // Pages mapped per call: few calls, and little mapped beyond the end.
    static constexpr quintptr mapAheadBytes = quintptr(256) << 10;

    quintptr begin() const { return quintptr(mText.constData()); }
    quintptr capacityEnd() const { return begin() + quintptr(mText.capacity()) * sizeof(QChar); }

    void adviseHugePages()
    {
#ifdef Q_OS_LINUX
        const quintptr first = (begin() + hugePageBytes - 1) & ~(hugePageBytes - 1);
        const quintptr last = capacityEnd() & ~(hugePageBytes - 1);
        if (last > first)
            madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#endif
    }

    // Maps the pages up to the one holding `chars` characters and
    // mapAheadBytes beyond, within the buffer, if not mapped yet.
    void mapAhead(qsizetype chars)
    {
#ifdef Q_OS_LINUX
        const quintptr needed = begin() + quintptr(chars) * sizeof(QChar);
        if (mText.capacity() < chars || needed <= mMappedEnd)
            return; // the append grows the buffer: it is written by copying
        const quintptr from = std::max(mMappedEnd, (begin() + pageBytes - 1) & ~(pageBytes - 1));
        const quintptr to = std::min(needed + mapAheadBytes, capacityEnd()) & ~(pageBytes - 1);
        // An older kernel without the advice maps them as they are written.
        if (to > from)
            madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
        mMappedEnd = std::max(to, needed);
#else
        Q_UNUSED(chars);
#endif
    }

    QString mText;
    // The buffer whose pages up to mMappedEnd are mapped.
    quintptr mMappedBegin = 0;
    quintptr mMappedEnd = 0;
};

} // namespace

QString toHtmlDocument(const QString &text)
{
    auto config = std::make_shared<ParserConfig>();
    config->parserBits = AllKinds & ~std::uint32_t(LatexBlockKind);
    const Parser parser(config);

    // The HTML is decoded into the document piece by piece as the parser
    // writes it: a buffer of the whole HTML in UTF-8 would be as many more
    // fresh pages to fault in. Markup makes the HTML longer than the text,
    // seldom more than three times: room for that saves growing the
    // document step by step, and the pages of the room left unused are
    // never touched.
    Document document(qsizetype(docType.size()) + 3 * text.size());
    std::string html;
    html.reserve(2 * Parser::flushBytes);
    html.append(docType);
    LineReader lines(text);
    parser.Parse([&lines](std::string &line) { return lines.next(line); }, html,
                 [&document](std::string &piece) { document.append(piece); });
    return document.take(html);
}

} // namespace markdown
