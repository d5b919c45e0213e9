#pragma once

#include <QObject>
#include <QString>

class QAbstractItemView;

// One short grey line in the middle of an item view while it has no rows,
// so an empty pane says that it is empty; a narrow pane wraps it. An empty
// text shows nothing.
class EmptyPaneHint : public QObject
{
    Q_OBJECT

public:
    EmptyPaneHint(QAbstractItemView* view, const QString& text);

    void setText(const QString& text);
    QString text() const { return m_text; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractItemView* m_view;
    QString m_text;
};
