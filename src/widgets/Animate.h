#pragma once

// A small looping animation of a magnifying glass searching over a folder
// of sheets, played while the program looks inside a file.

#include <QTimer>
#include <QWidget>

class TAnimate : public QWidget {
public:
    static constexpr int FrameCount = 16;

    explicit TAnimate(QWidget* parent = nullptr);

    void Play();
    void Stop();
    bool Active() const { return m_timer.isActive(); }
    int Frame() const { return m_frame; }
    void SetFrame(int frame);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    int m_frame = 0;
};
