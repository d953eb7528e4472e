#pragma once

// A raised frame headed by a bar with a caption: bold text in the window
// colour on the application-workspace colour, 17 pixels high (96 dpi), the
// text centred vertically. The box's controls go below ContentTop().

#include <QFrame>

class QLabel;

class TFramedBox : public QFrame {
public:
    static constexpr int HeadingHeight = 17;

    TFramedBox(const QString& heading, QWidget* parent = nullptr);

    QLabel* Heading() const { return m_heading; }
    // The first pixel row below the heading, in the box's coordinates.
    int ContentTop() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_heading;
};
