#pragma once

#include <QObject>
#include <QString>

class PreferencesRepository;

// Applies the system, light or dark theme and the user's font scale to the
// whole application and remembers the theme in the preferences.
class ThemeManager : public QObject
{
    Q_OBJECT

public:
    enum class Theme : int {
        System = 0,
        Light = 1,
        Dark = 2,
    };
    Q_ENUM(Theme)

    ThemeManager(PreferencesRepository* preferences, QObject* parent);

    static QString themeName(Theme theme);
    static Theme themeFromName(const QString& name);

    QString currentThemeName() const;

    void applyTheme(Theme theme);
    void applyTheme(const QString& name);

    int currentFontScalePercent() const;
    void applyFontScalePercent(int percent);

    void applyLightPalette();
    void applyDarkPalette();
    void applySystemPalette();

Q_SIGNALS:
    void themeChanged(ThemeManager::Theme theme);
    void fontScaleChanged(int percent);

private:
    PreferencesRepository* m_preferences;
    Theme m_currentTheme = Theme::System;
};
