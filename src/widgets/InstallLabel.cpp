/*
 * Paints a checklist and builds the marker pictures for it. Each text line has an entry at the
 * same position in a parallel vector of image indexes, which SetLines rebuilds and SetImage
 * changes one by one. The image list is only pointed to, not owned, and is read again at every
 * paint, so it must outlive its use by the label.
 */
#include "widgets/InstallLabel.h"

#include "toolkit/Exceptions.h"
#include "widgets/Application.h"

#include <QPainter>
#include <QPainterPath>

namespace {

EListError OutOfBounds(int index)
{
    return EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

QPixmap Triangle(int width, int height, const QColor& fill, const QColor& edge)
{
    // Drawn at twice the logical size to stay sharp on dense screens: a width of 16 at 96 dpi
    // gives 32 real pixels. The painter is scaled so that the path keeps its 96 dpi coordinates.
    const qreal ratio = 2.0;
    QPixmap pm(QSize(Scaled(width), Scaled(height)) * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(Scaled(width) / qreal(width), Scaled(height) / qreal(height));
    QPainterPath path;
    path.moveTo(5, 3);
    path.lineTo(12.5, 8);
    path.lineTo(5, 13);
    path.closeSubpath();
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawPath(path);
    return pm;
}

} // namespace

TImageList::TImageList(int width, int height)
    : m_width(width), m_height(height)
{
}

int TImageList::Add(const QPixmap& picture)
{
    m_images.push_back(picture);
    return int(m_images.size()) - 1;
}

// The reference points into the vector, so a later Add can invalidate it.
const QPixmap& TImageList::Image(int index) const
{
    if (index < 0 || index >= Count())
        throw OutOfBounds(index);
    return m_images[std::size_t(index)];
}

void AddChecklistImages(TImageList& images)
{
    images.Add(Triangle(images.Width(), images.Height(), QColor(192, 192, 192), QColor(128, 128, 128)));
    images.Add(Triangle(images.Width(), images.Height(), QColor(0, 0, 0), QColor(0, 0, 0)));
}

TInstallLabel::TInstallLabel(QWidget* parent)
    : QWidget(parent)
{
}

void TInstallLabel::SetLines(const QStringList& lines)
{
    m_lines = lines;
    // Indexes set earlier with SetImage are lost here, and a later SetDefaultImage does not reach
    // these lines.
    m_imageIndexes.assign(std::size_t(lines.size()), m_defaultImage);
    update();
}

void TInstallLabel::CheckLine(int line) const
{
    if (line < 0 || line >= int(m_lines.size()))
        throw OutOfBounds(line);
}

void TInstallLabel::SetImage(int line, int image)
{
    CheckLine(line);
    // The image index is not checked: one outside the list, such as -1, makes paintEvent draw the
    // text without a picture.
    m_imageIndexes[std::size_t(line)] = image;
    update();
}

int TInstallLabel::ImageIndex(int line) const
{
    CheckLine(line);
    return m_imageIndexes[std::size_t(line)];
}

void TInstallLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics fm(font());
    const int textHeight = fm.height();
    int y = Scaled(TopOffset);
    for (int i = 0; i < int(m_lines.size()); ++i) {
        if (m_images) {
            const int image = m_imageIndexes[std::size_t(i)];
            if (image >= 0 && image < m_images->Count()) {
                const QPixmap& picture = m_images->Image(image);
                const int h = Scaled(m_images->Height());
                // A picture taller than the text starts above it: heights 13 and 16 give an offset
                // of -1.
                p.drawPixmap(Scaled(ImageOffset), y + (textHeight - h) / 2, picture);
            }
        }
        p.drawText(QRect(Scaled(TextOffset), y, width() - Scaled(TextOffset), textHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, m_lines[i]);
        y += textHeight + Scaled(LineSpacing);
    }
}
