#include "widgets/PathWrap.h"

#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>

#include <vector>

TPathWrapLayout::TPathWrapLayout(QTextDocument* document)
    : QPlainTextDocumentLayout(document)
{
}

TPathWrapLayout* TPathWrapLayout::Install(QPlainTextEdit* memo)
{
    // Set up as the memo's own document is.
    const QTextDocument* own = memo->document();
    auto* document = new QTextDocument(memo);
    auto* layout = new TPathWrapLayout(document);
    document->setDocumentLayout(layout);
    document->setDefaultFont(own->defaultFont());
    document->setDefaultTextOption(own->defaultTextOption());
    document->setDocumentMargin(own->documentMargin());
    document->setUndoRedoEnabled(own->isUndoRedoEnabled());
    memo->setDocument(document);
    return layout;
}

void TPathWrapLayout::SetPaths(const QStringList& paths)
{
    m_paths.clear();
    for (const QString& path : paths)
        if (!path.isEmpty() && !m_paths.contains(path))
            m_paths.append(path);
}

QList<int> TPathWrapLayout::LineStarts(const QString& text, const QList<std::pair<int, int>>& paths, qreal width,
                                       const QFontMetricsF& metrics)
{
    const int n = int(text.size());
    // Where a line may begin: the text's own break opportunities, but inside
    // a path only right after a separator.
    std::vector<bool> may(std::size_t(n) + 1, false);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    for (qsizetype p = finder.toNextBoundary(); p > 0 && p <= n; p = finder.toNextBoundary())
        may[std::size_t(p)] = true;
    for (const auto& [start, end] : paths) {
        // The usual rules keep a leading "/" on the line before, blank or not.
        if (start > 0 && text[start - 1].isSpace())
            may[std::size_t(start)] = true;
        for (int p = start + 1; p < end; ++p)
            may[std::size_t(p)] = text[p - 1] == QLatin1Char('/');
    }
    auto fits = [&](int from, int to) {
        QString part = text.mid(from, to - from);
        while (part.endsWith(QLatin1Char(' ')))
            part.chop(1);
        return metrics.horizontalAdvance(part) <= width;
    };

    QList<int> starts{0};
    int start = 0;
    while (start < n && !fits(start, n)) {
        int next = -1;
        for (int p = start + 1; p < n; ++p) {
            if (!may[std::size_t(p)])
                continue;
            if (!fits(start, p))
                break;
            next = p;
        }
        if (next < 0) {
            // Nothing fits whole: as many characters as fit, one at least.
            next = start + 1;
            while (next < n && fits(start, next + 1))
                ++next;
        } else {
            // A path that would begin on this line and go on past it begins the next one.
            for (const auto& [pathStart, pathEnd] : paths)
                if (pathStart > start && pathStart < next && next < pathEnd && may[std::size_t(pathStart)])
                    next = pathStart;
        }
        starts.append(next);
        start = next;
    }
    return starts;
}

bool TPathWrapLayout::Rewrap(const QTextBlock& block) const
{
    if (!block.isValid() || !block.isVisible() || m_paths.isEmpty())
        return false;
    const QString text = block.text();
    QList<std::pair<int, int>> paths;
    for (const QString& path : m_paths)
        for (qsizetype at = text.indexOf(path); at >= 0; at = text.indexOf(path, at + path.size()))
            paths.append({int(at), int(at + path.size())});
    if (paths.isEmpty())
        return false;
    QTextLayout* layout = block.layout();
    // Laid out the usual way first: that gives the width and the position.
    if (layout->lineCount() == 0)
        ensureBlockLayout(block);
    if (layout->lineCount() == 0)
        return false;
    const QTextLine first = layout->lineAt(0);
    const qreal width = first.width();
    const QPointF origin = first.position();
    const QFontMetricsF metrics(document()->defaultFont());
    const QList<int> starts = LineStarts(text, paths, width, metrics);
    bool same = layout->lineCount() == starts.size();
    for (int i = 0; same && i < starts.size(); ++i)
        same = layout->lineAt(i).textStart() == starts[i];
    if (same)
        return false;
    // Each line is given the width of its own text and half of the next
    // character: broken anywhere, it then ends where it was meant to.
    QTextOption option = layout->textOption();
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout->setTextOption(option);
    layout->beginLayout();
    qreal y = origin.y();
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const int end = i + 1 < starts.size() ? starts[i + 1] : int(text.size());
        QString part = text.mid(starts[i], end - starts[i]);
        while (part.endsWith(QLatin1Char(' ')))
            part.chop(1);
        qreal lineWidth = metrics.horizontalAdvance(part);
        lineWidth += end < text.size() ? metrics.horizontalAdvance(text[end]) / 2 : width;
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(origin.x(), y));
        y += line.height();
    }
    layout->endLayout();
    QTextBlock(block).setLineCount(layout->lineCount());
    return true;
}

QRectF TPathWrapLayout::blockBoundingRect(const QTextBlock& block) const
{
    Rewrap(block);
    return QPlainTextDocumentLayout::blockBoundingRect(block);
}

void TPathWrapLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    bool changed = false;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        changed = Rewrap(block) || changed;
    if (changed)
        emit documentSizeChanged(documentSize());
}
