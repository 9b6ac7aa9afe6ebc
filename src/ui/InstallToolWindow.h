#pragma once
// The install tool's window: the HotSync users and, for the chosen one, the
// databases waiting in the Install folder for the next HotSync, with a
// button that takes one out again.

#include <QWidget>
#include <string>

#include "app/InstallStore.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

class InstallToolWindow : public QWidget {
    Q_OBJECT
public:
    // libraryDir: the folder of the install library (ends in '/').
    explicit InstallToolWindow(const std::string& libraryDir, QWidget* parent = nullptr);

    // Loads the store; false (after its message in the window) when that
    // failed.
    bool Open();
    void SelectUser(const QString& name);
    void Refresh();
    // Takes the selected database out of the user's Install folder.
    void RemoveSelected();
    // Registers a HotSync user; 0 or a code (shown in the window).
    int AddUser(const QString& name);

    QComboBox* Users() const { return users_; }
    QTreeWidget* Files() const { return files_; }
    QLabel* Message() const { return message_; }
    QPushButton* RemoveButton() const { return remove_; }

private:
    void ShowFiles();
    void ShowError(int code);

    std::string libraryDir_;
    InstallStore store_;
    QComboBox* users_;
    QLabel* folder_;
    QTreeWidget* files_;
    QLabel* message_;
    QPushButton* remove_;
    QPushButton* refresh_;
    QPushButton* add_;
};
