#pragma once
// The linked file-system controls: drive box, folder list, filter box and
// file list. Each reading of a folder first makes it the process's current
// directory, so that a plain name from the file list opens the file.
#include "vcl/Controls.h"

#include <vector>

class QComboBox;
class QListView;
class QListWidget;
class QStringListModel;

namespace vcl {

class TFileListBox;
class TDirectoryListBox;
class TDriveComboBox;
struct FolderListing;

// True when `name` matches one of the ';'-separated wildcard masks (* and ?),
// letters compared without regard to case.
bool MatchesMask(const String& name, const String& masks);
// Case-insensitive order of the file and folder lists.
bool NameLess(const String& a, const String& b);

class TFileListBox : public TWinControl {
public:
    explicit TFileListBox(TComponent* owner);

    const TStrings& Items() const { return items_; }
    int ItemIndex() const;
    void SetItemIndex(int index);
    // The selected entry's full path; empty when nothing is selected.
    String FileName() const;
    const String& Mask() const { return mask_; }
    // Reads the folder again only when the mask differs letter for letter.
    void SetMask(const String& mask);
    const String& Directory() const { return directory_; }
    void SetDirectory(const String& directory);
    void SetItemHeight(int h);
    // Reads the folder again.
    void Update();

private:
    friend class TDirectoryListBox;
    // Takes its items from a reading the folder list has just made.
    void SetDirectory(const String& directory, const FolderListing& listing);
    void read(const FolderListing& listing);
    QListView* view() const;
    QStringListModel* model_;
    TStrings items_;
    String mask_ = QStringLiteral("*.*");
    String directory_;
    bool read_ = false;
};

class TDirectoryListBox : public TWinControl {
public:
    explicit TDirectoryListBox(TComponent* owner);

    const String& Directory() const { return directory_; }
    // Opens a folder: it becomes the current directory, the file list reads
    // it, then OnChange fires. The folder already shown changes nothing.
    void SetDirectory(const String& directory);
    TFileListBox* FileList() const { return fileList_; }
    void SetFileList(TFileListBox* list);
    void SetItemHeight(int h);
    int ItemCount() const;
    String ItemText(int index) const;
    // The folder an entry stands for.
    String ItemPath(int index) const;
    // A double-click or Enter on an entry.
    void OpenItem(int index);
    // Reads the folder shown again, for both lists, in one listing: a folder
    // or file that appeared or vanished since is shown or gone. Fires nothing.
    void Update();
    TNotifyEvent OnChange;

private:
    QListWidget* list() const;
    void fill(const QStringList& folders);
    String directory_;
    std::vector<String> paths_;
    TFileListBox* fileList_ = nullptr;
    friend class TDriveComboBox;
    TDriveComboBox* driveBox_ = nullptr;
};

// A mounted volume: its mount point and the name it is shown with.
struct TVolume {
    String root;
    String name;
};

class TDriveComboBox : public TWinControl {
public:
    explicit TDriveComboBox(TComponent* owner);

    // Where the volumes come from; the default asks the system for the
    // mounted real file systems.
    static std::function<std::vector<TVolume>()>& VolumeSource();
    void Rescan();
    const std::vector<TVolume>& Volumes() const { return volumes_; }
    // The mount point of the volume shown.
    const String& Drive() const { return drive_; }
    // Choosing a volume moves the folder list to the folder last open on it,
    // first its mount point.
    void SetDrive(const String& root);
    void SelectIndex(int index);
    TDirectoryListBox* DirList() const { return dirList_; }
    void SetDirList(TDirectoryListBox* list);
    // Follows the folder list to the volume of the folder it shows.
    void FolderChanged(const String& directory);

private:
    QComboBox* box() const;
    int indexOfVolume(const String& directory) const;
    std::vector<TVolume> volumes_;
    std::vector<String> lastFolder_;
    String drive_;
    TDirectoryListBox* dirList_ = nullptr;
};

class TFilterComboBox : public TWinControl {
public:
    explicit TFilterComboBox(TComponent* owner);

    // "label|mask|label|mask..."
    void SetFilter(const String& filter);
    int ItemCount() const { return int(labels_.size()); }
    const String& ItemText(int index) const { return labels_.at(size_t(index)); }
    const String& ItemMask(int index) const { return masks_.at(size_t(index)); }
    int ItemIndex() const { return index_; }
    const String& Mask() const;
    TFileListBox* FileList() const { return fileList_; }
    void SetFileList(TFileListBox* list) { fileList_ = list; }
    // The user choosing an entry: its mask goes to the file list, then OnChange fires.
    void Select(int index);
    // The program choosing an entry: its mask goes to the file list; nothing fires.
    void SetItemIndex(int index);
    TNotifyEvent OnChange;

private:
    QComboBox* box() const;
    std::vector<String> labels_, masks_;
    int index_ = -1;
    TFileListBox* fileList_ = nullptr;
    bool syncing_ = false;
};

}  // namespace vcl
