#pragma once

#include <QObject>
#include <QString>

#include <optional>

class Database;

// Keys shared by the preferences dialog and the main window.
namespace Prefs {
inline constexpr char Theme[] = "theme_mode";
inline constexpr char StenoMode[] = "steno_mode";
inline constexpr char CloseToTray[] = "close_to_tray";
inline constexpr char StartMinimized[] = "start_minimized";
inline constexpr char AutoSync[] = "auto_sync";
inline constexpr char SyncIntervalMin[] = "sync_interval_minutes";
inline constexpr char OfflineNotice[] = "show_offline_notification";
} // namespace Prefs

// Text values under text keys in the preferences table, with typed access.
class PreferencesRepository : public QObject
{
    Q_OBJECT

public:
    PreferencesRepository(Database* database, QObject* parent = nullptr);

    std::optional<QString> get(const QString& key) const;
    QString get(const QString& key, const QString& defaultValue) const;
    int getInt(const QString& key, int defaultValue) const;
    bool getBool(const QString& key, bool defaultValue) const;

    void set(const QString& key, const QString& value);
    void setInt(const QString& key, int value);
    void setBool(const QString& key, bool value);
    void remove(const QString& key);

Q_SIGNALS:
    void changed(const QString& key);

private:
    Database* m_database;
};
