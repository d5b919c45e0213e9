#pragma once

#include <QBasicTimer>
#include <QObject>
#include <QPointer>

class QAbstractTextDocumentLayout;
class QTextEdit;

// Lays a long document out from its start in slices of a few milliseconds
// between events, in place of the text layout's own lazy steps: those double
// up to 200,000 characters each and then hold the GUI thread for a tenth of
// a second and more at a time. The part in view is laid out when it is
// painted, as before; the rest follows slice by slice.
class SlicedLayout : public QObject
{
public:
    explicit SlicedLayout(QTextEdit* edit);

    // Takes over the layout of the edit's current document, from its start.
    void start();
    void stop();
    bool isRunning() const { return m_timer.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void layOutSlice();
    void reportSize(int laidOutEnd);

    QTextEdit* m_edit;
    QPointer<QAbstractTextDocumentLayout> m_layout;
    QBasicTimer m_timer;
    // The document position up to which the slices have laid it out.
    int m_position = 0;
};
