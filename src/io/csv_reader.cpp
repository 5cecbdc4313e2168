#include "io/csv_reader.h"

#include <QFile>
#include <QStringDecoder>

namespace {

constexpr QByteArrayView kByteOrderMark = "\xEF\xBB\xBF";
constexpr qsizetype kExcerptLength = 80;
// A file is read in pieces of this size.
constexpr qint64 kReadPiece = 64 * 1024;

// The lines of a text as its bytes come in, and the first that no text file has: one with a
// NUL byte, or one longer than kLongestCsvLine bytes. Lines end as the scanner ends them
// (CR LF, LF or CR), and are numbered from 1.
class TextLines {
public:
    // Checks the bytes added since the last call; `bytes` holds all read so far.
    Result<> check(QByteArrayView bytes) {
        for (; scanned_ < bytes.size(); ++scanned_) {
            const char c = bytes[scanned_];
            if (c == '\0')
                return Failure{
                    QStringLiteral("line %1: a NUL byte: this is not a text file").arg(line_)};
            if (c == '\r' || (c == '\n' && !afterCr_))
                ++line_;
            afterCr_ = c == '\r';
            if (c == '\r' || c == '\n') {
                lineStart_ = scanned_ + 1;
                continue;
            }
            if (scanned_ - lineStart_ >= kLongestCsvLine) {
                // The line's start, enough of it for the excerpt and more.
                const QByteArrayView start = bytes.sliced(lineStart_, 4 * kExcerptLength + 4);
                return Failure{QStringLiteral("line %1: a line longer than %2 KiB: \"%3\"")
                                   .arg(line_)
                                   .arg(kLongestCsvLine / 1024)
                                   .arg(excerpt(QString::fromUtf8(start)))};
            }
        }
        return {};
    }

private:
    qsizetype scanned_ = 0;
    qsizetype lineStart_ = 0;
    int line_ = 1;
    bool afterCr_ = false;
};

// The line number of every line end counted so far, and the text being read.
class CsvScanner {
public:
    explicit CsvScanner(const QString& text) : text_(text) {}

    Result<QList<CsvRecord>> read() {
        QList<CsvRecord> records;
        while (pos_ < text_.size()) {
            CsvRecord record;
            record.line = line_;
            if (!readRecord(record.fields))
                return Failure{error_};
            // A line with nothing on it is no record.
            if (record.fields.size() > 1 || !record.fields.constFirst().isEmpty() || quoted_)
                records.append(record);
        }
        return records;
    }

private:
    bool atLineEnd() const { return text_[pos_] == u'\r' || text_[pos_] == u'\n'; }

    // Steps over one line end: CR LF, LF or CR.
    void skipLineEnd() {
        if (text_[pos_] == u'\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == u'\n')
            ++pos_;
        ++pos_;
        ++line_;
    }

    bool fail(const QString& reason) {
        error_ = QStringLiteral("line %1: %2").arg(line_).arg(reason);
        return false;
    }

    bool readRecord(QStringList& fields) {
        quoted_ = false;
        for (;;) {
            QString field;
            if (pos_ < text_.size() && text_[pos_] == u'"') {
                quoted_ = true;
                if (!readQuoted(field))
                    return false;
            } else {
                while (pos_ < text_.size() && text_[pos_] != u',' && !atLineEnd()) {
                    if (text_[pos_] == u'"')
                        return fail(QStringLiteral("a quote inside a field that does not start "
                                                   "with one"));
                    field += text_[pos_++];
                }
            }
            fields.append(field);
            if (pos_ >= text_.size())
                return true;
            if (text_[pos_] == u',') {
                ++pos_;
                continue;
            }
            skipLineEnd();
            return true;
        }
    }

    bool readQuoted(QString& field) {
        const int startLine = line_;
        ++pos_; // the opening quote
        for (;;) {
            if (pos_ >= text_.size()) {
                line_ = startLine;
                return fail(QStringLiteral("a quoted field that is never closed"));
            }
            const QChar c = text_[pos_];
            if (c == u'"') {
                if (pos_ + 1 < text_.size() && text_[pos_ + 1] == u'"') {
                    field += u'"';
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                break;
            }
            if (c == u'\r' || c == u'\n') {
                // A line end inside quotes belongs to the field as it is.
                const qsizetype start = pos_;
                skipLineEnd();
                field += QStringView(text_).sliced(start, pos_ - start);
                continue;
            }
            field += c;
            ++pos_;
        }
        if (pos_ < text_.size() && text_[pos_] != u',' && !atLineEnd())
            return fail(QStringLiteral("text after the closing quote of a field"));
        return true;
    }

    const QString& text_;
    qsizetype pos_ = 0;
    int line_ = 1;
    bool quoted_ = false;
    QString error_;
};

// The line (from 1) of the first line that is not UTF-8 text; lines end as the scanner
// ends them (CR LF, LF or CR), which no byte of a multi-byte character can be taken for.
int firstLineNotUtf8(QByteArrayView bytes) {
    int line = 1;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        const bool end = i == bytes.size() || bytes[i] == '\n' || bytes[i] == '\r';
        if (!end)
            continue;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        (void)QString(decoder.decode(bytes.sliced(start, i - start)));
        if (decoder.hasError())
            return line;
        if (i < bytes.size() && bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
        ++line;
    }
    return line;
}

} // namespace

Result<QList<CsvRecord>> readCsv(const QByteArray& bytes) {
    if (const Result<> text = TextLines().check(bytes); !text.ok())
        return Failure{text.error()};
    const QByteArrayView body =
        QByteArrayView(bytes).startsWith(kByteOrderMark) ? QByteArrayView(bytes).sliced(3) : bytes;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return Failure{
            QStringLiteral("line %1: bytes that are not UTF-8 text").arg(firstLineNotUtf8(body))};
    return CsvScanner(text).read();
}

Result<QList<CsvRecord>> readCsvFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{file.errorString()};
    QByteArray bytes;
    TextLines lines;
    for (;;) {
        const QByteArray piece = file.read(kReadPiece);
        if (piece.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                return Failure{file.errorString()};
            break;
        }
        bytes += piece;
        if (const Result<> text = lines.check(bytes); !text.ok())
            return Failure{text.error()};
    }
    return readCsv(bytes);
}

QString excerpt(QStringView text) {
    if (text.size() <= kExcerptLength)
        return text.toString();
    // A character beyond the basic plane is not cut in two.
    const qsizetype cut =
        text[kExcerptLength - 1].isHighSurrogate() ? kExcerptLength - 1 : kExcerptLength;
    return text.first(cut).toString() + u'…';
}
