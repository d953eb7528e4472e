#pragma once

// A checklist: a column of text lines, each preceded by a picture from an
// image list. Pictures are drawn ImageOffset pixels from the left edge, text
// TextOffset pixels from it; the first line starts TopOffset pixels down and
// LineSpacing pixels separate one line from the next (all at 96 dpi).

#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <vector>

// Pictures of one size, addressed by index.
class TImageList {
public:
    TImageList(int width, int height);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Count() const { return int(m_images.size()); }
    // Returns the new picture's index.
    int Add(const QPixmap& picture);
    // Throws EListError for an index outside the list.
    const QPixmap& Image(int index) const;

private:
    int m_width;
    int m_height;
    std::vector<QPixmap> m_images;
};

class TInstallLabel : public QWidget {
public:
    static constexpr int ImageOffset = 2;
    static constexpr int TextOffset = 24;
    static constexpr int TopOffset = 10;
    static constexpr int LineSpacing = 10;

    explicit TInstallLabel(QWidget* parent = nullptr);

    // Every line starts with DefaultImage.
    void SetLines(const QStringList& lines);
    const QStringList& Lines() const { return m_lines; }
    void SetImageList(const TImageList* images) { m_images = images; update(); }
    int DefaultImage() const { return m_defaultImage; }
    void SetDefaultImage(int image) { m_defaultImage = image; }

    // Throws EListError "List index out of bounds (%d)" for a line outside the list.
    void SetImage(int line, int image);
    int ImageIndex(int line) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void CheckLine(int line) const;

    QStringList m_lines;
    std::vector<int> m_imageIndexes;
    const TImageList* m_images = nullptr;
    int m_defaultImage = 0;
};

// The checklist's two markers: 0 a grey right-pointing triangle (not yet
// reached), 1 the same triangle in black (reached).
void AddChecklistImages(TImageList& images);
