#pragma once

#include <QLabel>

// A one-line label that never asks for more width than a few characters:
// text() stays whole, and what does not fit is painted with "…" in the
// middle, so both ends of a long path stay readable. Meant for paths that
// would otherwise widen the window beyond the screen.
class MiddleElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit MiddleElidedLabel(QWidget *parent = nullptr);

    // The text as painted at the label's current width.
    QString shown_text() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
