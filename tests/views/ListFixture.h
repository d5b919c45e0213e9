#pragma once

#include "TempStore.h"

#include "store/Note.h"
#include "store/PreferencesRepository.h"
#include "theme/Style.h"
#include "theme/ThemeManager.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTest>

#include <memory>

namespace ListFixture {

inline const QDateTime BaseTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);

inline QString escapeJson(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return escaped;
}

// A note whose body holds the given plain text.
inline Note makeNote(const QString& id, const QString& text, SyncStatus status = SyncStatus::Synced)
{
    Note note;
    note.id = id;
    note.body = QStringLiteral("[{\"insert\":\"%1\\n\"}]").arg(escapeJson(text));
    note.createdAt = BaseTime;
    note.updatedAt = BaseTime;
    note.modifiedAt = BaseTime;
    note.syncStatus = status;
    return note;
}

inline QList<Note> numberedNotes(int count)
{
    QList<Note> notes;
    for (int i = 0; i < count; ++i)
        notes.append(makeNote(QStringLiteral("note-%1").arg(i), QStringLiteral("Note %1\nline").arg(i)));
    return notes;
}

// The program registers its fonts at start; tests that paint text do it here.
inline bool registerFonts()
{
    const QDir fonts(QStringLiteral(ZORV_FONTS_DIR));
    if (!fonts.exists())
        return false;
    for (const QString& file : fonts.entryList(QDir::Files))
        QFontDatabase::addApplicationFont(fonts.filePath(file));
    return true;
}

// The program's theme on the preferences of a fresh store, in the light
// palette at 100 % font scale, as every list test starts.
class ListLook
{
public:
    // False when the store could not be made.
    bool start()
    {
        m_store = std::make_unique<TempStore>();
        if (!m_store->isReady())
            return false;
        m_preferences = std::make_unique<PreferencesRepository>(m_store->database());
        m_theme = std::make_unique<ThemeManager>(m_preferences.get(), nullptr);
        m_theme->applyLightPalette();
        Style::Font::setUserFontScalePercent(100);
        return true;
    }

    ThemeManager* theme() const { return m_theme.get(); }

    void stop()
    {
        m_theme.reset();
        m_preferences.reset();
        m_store.reset();
    }

private:
    std::unique_ptr<TempStore> m_store;
    std::unique_ptr<PreferencesRepository> m_preferences;
    std::unique_ptr<ThemeManager> m_theme;
};

inline QModelIndex rowIndex(const QAbstractItemView* view, int row)
{
    return view->model()->index(row, 0);
}

// What a row of a view holds for the role, as its painter reads it.
inline QVariant rowData(const QAbstractItemView* view, int row, int role)
{
    return rowIndex(view, row).data(role);
}

// Paints one row of a view through its delegate into an image of the row's size.
inline QImage renderRow(QAbstractItemView* view, int row, QStyle::State extraState = {}, int width = 360)
{
    const QModelIndex index = view->model()->index(row, 0);
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.palette = view->palette();
    option.state |= QStyle::State_Enabled | extraState;
    option.rect = QRect(0, 0, width, 10);
    option.rect.setHeight(view->itemDelegate()->sizeHint(option, index).height());
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    view->itemDelegate()->paint(&painter, option, index);
    return image;
}

// Pixels in the rectangle that differ from the colour.
inline int pixelsUnlike(const QImage& image, const QRect& area, const QColor& color)
{
    int count = 0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            if (image.pixelColor(x, y) != color)
                ++count;
        }
    }
    return count;
}

// Pixels in the rectangle close to the colour (antialiasing blends the edges).
inline int pixelsNear(const QImage& image, const QRect& area, const QColor& color, int tolerance = 40)
{
    int count = 0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (qAbs(pixel.red() - color.red()) + qAbs(pixel.green() - color.green())
                    + qAbs(pixel.blue() - color.blue())
                <= tolerance)
                ++count;
        }
    }
    return count;
}

// The rightmost column in the band that differs from the colour, -1 when none.
inline int rightmostInk(const QImage& image, const QRect& band, const QColor& background)
{
    const QRect clipped = band.intersected(image.rect());
    for (int x = clipped.right(); x >= clipped.left(); --x) {
        for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
            if (image.pixelColor(x, y) != background)
                return x;
        }
    }
    return -1;
}

// A right click as the window system reports it: a context menu event on the viewport.
inline void rightClick(QAbstractItemView* view, const QPoint& pos)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
    QCoreApplication::sendEvent(view->viewport(), &event);
}

} // namespace ListFixture
