#pragma once

// The layout of a plain-text memo whose lines name files: a path in them is
// wrapped only where it must, and only after one of its separators, so that
// it reads as one path. A path that does not fit the rest of the line it
// would begin on starts the next line; one longer than a line is broken
// after the last separator that still fits. The rest of the text wraps as
// usual. The text itself is untouched.

#include <QList>
#include <QPlainTextDocumentLayout>
#include <QStringList>

class QFontMetricsF;
class QPlainTextEdit;

class TPathWrapLayout : public QPlainTextDocumentLayout {
public:
    explicit TPathWrapLayout(QTextDocument* document);

    // Gives the memo a document laid out this way; returns its layout.
    static TPathWrapLayout* Install(QPlainTextEdit* memo);

    // The paths to wrap so, wherever they stand in the text.
    void SetPaths(const QStringList& paths);

    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // Where the lines of `text` begin, wrapped at `width`, with the paths
    // standing at [first, second) wrapped as above.
    static QList<int> LineStarts(const QString& text, const QList<std::pair<int, int>>& paths, qreal width,
                                 const QFontMetricsF& metrics);

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // True when the block's lines changed.
    bool Rewrap(const QTextBlock& block) const;

    QStringList m_paths;
};
