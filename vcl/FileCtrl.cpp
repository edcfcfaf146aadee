#include "vcl/FileCtrl.h"

#include "vcl/Forms.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QStorageInfo>
#include <QStringListModel>
#include <QTimer>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <filesystem>
#include <optional>
#include <system_error>

namespace vcl {

namespace fs = std::filesystem;

// One reading of a folder, shared by the folder list and the file list: its
// sub-folders and the names of its files, as the file system stores them.
struct FolderListing {
    String directory;
    QStringList folders;
    std::string files;            // each name followed by a NUL
    std::vector<size_t> starts;   // where each name begins in `files`
    std::string_view file(size_t i) const
    {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : files.size() - 1;
        return std::string_view(files).substr(starts[i], end - starts[i]);
    }
};

namespace {

String fromPath(const fs::path& p) { return FileNameFromBytes(p.native()); }
fs::path toPath(const String& s) { return fs::path(FileNameToBytes(s)); }

bool matchOne(const QChar* n, const QChar* nEnd, const QChar* m, const QChar* mEnd)
{
    // Iterative wildcard match with backtracking to the last '*'.
    const QChar* star = nullptr;
    const QChar* resume = nullptr;
    while (n != nEnd) {
        if (m != mEnd && *m == QLatin1Char('*')) {
            star = m++;
            resume = n;
        } else if (m != mEnd && (*m == QLatin1Char('?') || m->toCaseFolded() == n->toCaseFolded())) {
            ++m;
            ++n;
        } else if (star) {
            m = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (m != mEnd && *m == QLatin1Char('*')) ++m;
    return m == mEnd;
}

// A folder picture, drawn open or closed, 16 x 16.
QIcon folderIcon(bool open)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(0, 0, 0));
    p.setBrush(QColor(255, 255, 0));
    if (open) {
        p.drawPolygon(QPolygon({QPoint(1, 3), QPoint(5, 3), QPoint(6, 4), QPoint(12, 4), QPoint(12, 6),
                                QPoint(1, 6)}));
        p.setBrush(QColor(255, 255, 128));
        p.drawPolygon(QPolygon({QPoint(1, 13), QPoint(3, 7), QPoint(15, 7), QPoint(13, 13)}));
    } else {
        p.drawPolygon(QPolygon({QPoint(1, 3), QPoint(5, 3), QPoint(6, 4), QPoint(14, 4), QPoint(14, 13),
                                QPoint(1, 13)}));
        p.setPen(QColor(255, 255, 255));
        p.drawLine(2, 5, 13, 5);
    }
    return QIcon(pm);
}


String canonical(const String& directory)
{
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(toPath(directory), ec), ec);
    return ec ? QDir::cleanPath(directory) : fromPath(p);
}

// The process's current directory when a control first shows it. When that
// folder has been removed, the nearest folder above it that still exists, as
// the shell last named it, takes its place, and the failure is shown as any
// error while the window is made.
String startDirectory()
{
    try {
        return canonical(GetCurrentDir());
    } catch (const EInOutError& e) {
        fs::path p = fs::path(qEnvironmentVariable("PWD").isEmpty() ? std::string("/") : std::string(qgetenv("PWD")));
        std::error_code ec;
        while (!fs::is_directory(p, ec) && p.has_parent_path() && p.parent_path() != p) p = p.parent_path();
        const String fallback = fs::is_directory(p, ec) ? fromPath(p) : QStringLiteral("/");
        ChDir(fallback);
        if (Application) Application->ShowException(e);
        return canonical(fallback);
    }
}

enum class EntryKind { File, Folder, Other };

// Every entry of a folder but "." and "..", hidden ones (a leading dot) left
// out: its name as the file system stores it and its kind, links followed.
// The kind comes from the listing itself where the file system gives it, so
// a large folder is read once, without a look at every file.
template <class Visit>
void forEachEntry(const String& directory, Visit&& visit)
{
    DIR* dir = ::opendir(FileNameToBytes(directory).c_str());
    if (!dir) return;
    const int fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (name[0] == '.') continue;
        unsigned char type = e->d_type;
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat st {};
            type = ::fstatat(fd, name, &st, 0) != 0 ? DT_UNKNOWN
                   : S_ISREG(st.st_mode)              ? DT_REG
                   : S_ISDIR(st.st_mode)              ? DT_DIR
                                                      : DT_UNKNOWN;
        }
        visit(std::string_view(name), type == DT_REG ? EntryKind::File : type == DT_DIR ? EntryKind::Folder : EntryKind::Other);
    }
    ::closedir(dir);
}

// The first eight UTF-16 units of `s` packed so that comparing the numbers
// orders as comparing those units one by one; shorter strings end in zeros,
// which no name holds.
std::pair<uint64_t, uint64_t> head(const String& s)
{
    uint64_t part[2] = {0, 0};
    const qsizetype n = std::min<qsizetype>(s.size(), 8);
    for (qsizetype i = 0; i < n; ++i) part[i / 4] |= uint64_t(s[i].unicode()) << (48 - 16 * (i % 4));
    return {part[0], part[1]};
}

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

bool isAscii(std::string_view s)
{
    for (const char c : s)
        if ((unsigned char)c >= 0x80) return false;
    return true;
}

// The same packing of an ASCII name: its folded units are its bytes in lower case.
std::pair<uint64_t, uint64_t> asciiHead(std::string_view s)
{
    uint64_t part[2] = {0, 0};
    const size_t n = std::min<size_t>(s.size(), 8);
    for (size_t i = 0; i < n; ++i) part[i / 4] |= uint64_t((unsigned char)foldAscii(s[i])) << (48 - 16 * (i % 4));
    return {part[0], part[1]};
}

// Compares two ASCII names as their folded UTF-16 forms compare.
int compareFoldedAscii(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = (unsigned char)foldAscii(a[i]), y = (unsigned char)foldAscii(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// A file list's masks, ready for names as the file system stores them: an
// ASCII name against ASCII masks is matched on its bytes, as MatchesMask would
// match it (an ASCII letter folds to its lower case), anything else by
// MatchesMask itself.
class MaskMatcher {
public:
    explicit MaskMatcher(const String& masks) : masks_(masks)
    {
        for (const QStringView mask : QStringView(masks).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringView m = mask.trimmed();
            if (m == QLatin1String("*.*") || m == QLatin1String("*")) all_ = true;
            std::string bytes;
            for (const QChar c : m) {
                if (c.unicode() >= 0x80) ascii_ = false;
                bytes.push_back(foldAscii(char(c.unicode() & 0x7F)));
            }
            asciiMasks_.push_back(std::move(bytes));
        }
    }
    bool all() const { return all_; }
    bool asciiMatches(std::string_view name) const
    {
        if (all_) return true;
        if (!ascii_) return MatchesMask(QString::fromLatin1(name.data(), qsizetype(name.size())), masks_);
        for (const std::string& m : asciiMasks_)
            if (matchBytes(name, m)) return true;
        return false;
    }

private:
    static bool matchBytes(std::string_view name, std::string_view mask)
    {
        // Iterative wildcard match with backtracking to the last '*', as matchOne.
        size_t n = 0, m = 0, star = std::string_view::npos, resume = 0;
        while (n < name.size()) {
            if (m < mask.size() && mask[m] == '*') {
                star = m++;
                resume = n;
            } else if (m < mask.size() && (mask[m] == '?' || mask[m] == foldAscii(name[n]))) {
                ++m;
                ++n;
            } else if (star != std::string_view::npos) {
                m = star + 1;
                n = ++resume;
            } else {
                return false;
            }
        }
        while (m < mask.size() && mask[m] == '*') ++m;
        return m == mask.size();
    }

    String masks_;
    bool all_ = false, ascii_ = true;
    std::vector<std::string> asciiMasks_;
};

FolderListing listFolder(const String& directory)
{
    FolderListing listing;
    listing.directory = directory;
    forEachEntry(directory, [&](std::string_view bytes, EntryKind kind) {
        if (kind == EntryKind::Folder) {
            listing.folders.append(FileNameFromBytes(bytes));
        } else if (kind == EntryKind::File) {  // not pipes, devices, broken links
            listing.starts.push_back(listing.files.size());
            listing.files.append(bytes);
            listing.files.push_back('\0');
        }
    });
    return listing;
}

// The reading a folder list made as it was created, kept for the first
// reading of a file list in the same event: at start-up the folder is listed
// once for both lists. Dropped when the event loop next runs.
std::optional<FolderListing>& startListing()
{
    static std::optional<FolderListing> listing;
    return listing;
}

// Opens an entry on Enter or a double-click.
class ActivateFilter : public QObject {
public:
    ActivateFilter(QObject* parent, std::function<void()> open) : QObject(parent), open_(std::move(open)) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                HandleEvent(open_);
                return true;
            }
        }
        return false;
    }

private:
    std::function<void()> open_;
};

}  // namespace

bool MatchesMask(const String& name, const String& masks)
{
    for (const QStringView mask : QStringView(masks).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringView m = mask.trimmed();
        // "*.*" matches names without a dot too.
        if (m == QLatin1String("*.*") || m == QLatin1String("*")) return true;
        if (matchOne(name.constData(), name.constData() + name.size(), m.data(), m.data() + m.size())) return true;
    }
    return false;
}

bool NameLess(const String& a, const String& b)
{
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}

// ---- TFileListBox ----

class FileListView : public QListView {
public:
    TFileListBox* owner = nullptr;

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        // The first click has selected the entry under the mouse.
        QListView::mouseDoubleClickEvent(e);
        if (owner && e->button() == Qt::LeftButton) {
            TFileListBox* o = owner;
            HandleEvent([o] { o->DblClick(); });
        }
    }
};

TFileListBox::TFileListBox(TComponent* owner) : TWinControl(owner, new FileListView), model_(new QStringListModel)
{
    static_cast<FileListView*>(view())->owner = this;
    model_->setParent(view());
    view()->setModel(model_);
    view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view()->setSelectionMode(QAbstractItemView::SingleSelection);
    view()->setUniformItemSizes(true);
    SetBounds(0, 0, 145, 97);
    // Read when the mask or the folder is set.
    directory_ = startDirectory();
}

QListView* TFileListBox::view() const { return static_cast<QListView*>(Widget()); }

void TFileListBox::SetItemHeight(int h) { view()->setStyleSheet(QStringLiteral("QListView::item { height: %1px; }").arg(h)); }

void TFileListBox::Update()
{
    ChDir(directory_);
    std::optional<FolderListing>& start = startListing();
    if (!read_ && start && start->directory == directory_) {
        read(*start);
        start.reset();
        return;
    }
    read(listFolder(directory_));
}

void TFileListBox::read(const FolderListing& listing)
{
    read_ = true;
    // The matching names in the order of (folded, name): by the folded names'
    // packed heads, then the folded names, then the names' own units. An
    // ASCII name, most names, is kept as its bytes until it is shown; others
    // get their UTF-16 form and its folding at once.
    struct Wide {
        String name, folded;
    };
    struct Key {
        std::pair<uint64_t, uint64_t> head;
        uint32_t index;  // into the listing
        int32_t wide;    // into `wide`; -1 for an ASCII name
    };
    const MaskMatcher masks(mask_);
    std::vector<Wide> wide;
    std::vector<Key> keys;
    keys.reserve(listing.starts.size());
    for (size_t i = 0; i < listing.starts.size(); ++i) {
        const std::string_view bytes = listing.file(i);
        if (isAscii(bytes)) {
            if (masks.asciiMatches(bytes)) keys.push_back({asciiHead(bytes), uint32_t(i), -1});
            continue;
        }
        String name = FileNameFromBytes(bytes);
        if (!masks.all() && !MatchesMask(name, mask_)) continue;
        String folded = name.toCaseFolded();
        keys.push_back({head(folded), uint32_t(i), int32_t(wide.size())});
        wide.push_back({std::move(name), std::move(folded)});
    }
    auto folded = [&](const Key& k) {
        if (k.wide >= 0) return wide[size_t(k.wide)].folded;
        const std::string_view b = listing.file(k.index);
        String f = String::fromLatin1(b.data(), qsizetype(b.size()));
        return f.toCaseFolded();
    };
    auto named = [&](const Key& k) {
        if (k.wide >= 0) return wide[size_t(k.wide)].name;
        const std::string_view b = listing.file(k.index);
        return String::fromLatin1(b.data(), qsizetype(b.size()));
    };
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.head != b.head) return a.head < b.head;
        if (a.wide < 0 && b.wide < 0) {
            const std::string_view x = listing.file(a.index), y = listing.file(b.index);
            const int c = compareFoldedAscii(x, y);
            return c != 0 ? c < 0 : x < y;
        }
        const String fa = folded(a), fb = folded(b);
        if (fa != fb) return fa < fb;
        return named(a) < named(b);
    });
    QStringList sorted, shown;
    sorted.reserve(qsizetype(keys.size()));
    shown.reserve(qsizetype(keys.size()));
    for (const Key& k : keys) {
        if (k.wide < 0) {
            sorted.append(named(k));
            shown.append(sorted.back());
        } else {
            // Only a name beyond ASCII can hold an escape for DisplayText to replace.
            sorted.append(std::move(wide[size_t(k.wide)].name));
            shown.append(DisplayText(sorted.back()));
        }
    }
    wide = {};
    keys = {};
    items_.assign(sorted);
    model_->setStringList(shown);
    view()->clearSelection();
    view()->setCurrentIndex(QModelIndex());
}

int TFileListBox::ItemIndex() const
{
    const QModelIndexList sel = view()->selectionModel()->selectedIndexes();
    return sel.isEmpty() ? -1 : sel.first().row();
}

void TFileListBox::SetItemIndex(int index)
{
    if (index < 0 || index >= items_.Count()) {
        view()->clearSelection();
        view()->setCurrentIndex(QModelIndex());
        return;
    }
    view()->setCurrentIndex(model_->index(index));
}

String TFileListBox::FileName() const
{
    const int i = ItemIndex();
    if (i < 0) return String();
    return directory_.endsWith(QLatin1Char('/')) ? directory_ + items_[i] : directory_ + QLatin1Char('/') + items_[i];
}

void TFileListBox::SetMask(const String& mask)
{
    if (mask == mask_ && read_) return;
    mask_ = mask;
    Update();
}

void TFileListBox::SetDirectory(const String& directory)
{
    directory_ = canonical(directory);
    Update();
}

void TFileListBox::SetDirectory(const String& directory, const FolderListing& listing)
{
    directory_ = canonical(directory);
    if (directory_ != listing.directory) {
        Update();
        return;
    }
    ChDir(directory_);
    read(listing);
}

// ---- TDirectoryListBox ----

TDirectoryListBox::TDirectoryListBox(TComponent* owner) : TWinControl(owner, new QListWidget)
{
    list()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list()->setIconSize(QSize(16, 16));
    QObject::connect(list(), &QListWidget::itemDoubleClicked, list(), [this](QListWidgetItem* item) {
        const int row = list()->row(item);
        HandleEvent([this, row] { OpenItem(row); });
    });
    list()->installEventFilter(new ActivateFilter(list(), [this] { OpenItem(list()->currentRow()); }));
    SetBounds(0, 0, 145, 97);
    directory_ = startDirectory();
    FolderListing listing = listFolder(directory_);
    fill(listing.folders);
    startListing() = std::move(listing);
    QTimer::singleShot(0, [] { startListing().reset(); });
}

QListWidget* TDirectoryListBox::list() const { return static_cast<QListWidget*>(Widget()); }

void TDirectoryListBox::SetItemHeight(int h) { list()->setStyleSheet(QStringLiteral("QListWidget::item { height: %1px; }").arg(h)); }

void TDirectoryListBox::fill(const QStringList& folders)
{
    static const QIcon open = folderIcon(true), closed = folderIcon(false);
    list()->clear();
    paths_.clear();
    // The path from the root down to the open folder, each step indented further.
    std::vector<String> chain;
    for (fs::path p = toPath(directory_);; p = p.parent_path()) {
        chain.push_back(fromPath(p));
        if (p == p.root_path() || p.parent_path() == p || p.empty()) break;
    }
    std::reverse(chain.begin(), chain.end());
    int depth = 0;
    for (const String& path : chain) {
        const String label = depth == 0 ? path : ExtractFileName(path);
        auto* item = new QListWidgetItem(open, String(depth * 2, QLatin1Char(' ')) + DisplayText(label));
        list()->addItem(item);
        paths_.push_back(path);
        ++depth;
    }
    const int current = int(paths_.size()) - 1;
    QStringList subs = folders;
    std::sort(subs.begin(), subs.end(), NameLess);
    for (const String& name : subs) {
        list()->addItem(new QListWidgetItem(closed, String(depth * 2, QLatin1Char(' ')) + DisplayText(name)));
        paths_.push_back(directory_.endsWith(QLatin1Char('/')) ? directory_ + name : directory_ + QLatin1Char('/') + name);
    }
    list()->setCurrentRow(current);
}

int TDirectoryListBox::ItemCount() const { return int(paths_.size()); }
String TDirectoryListBox::ItemText(int index) const { return list()->item(index)->text().trimmed(); }
String TDirectoryListBox::ItemPath(int index) const { return paths_.at(size_t(index)); }

void TDirectoryListBox::OpenItem(int index)
{
    if (index < 0 || index >= ItemCount()) return;
    SetDirectory(paths_[size_t(index)]);
}

void TDirectoryListBox::SetDirectory(const String& directory)
{
    const String target = canonical(directory);
    if (target == directory_) return;
    ChDir(target);
    directory_ = target;
    // One reading serves both lists.
    const FolderListing listing = listFolder(directory_);
    fill(listing.folders);
    if (fileList_) fileList_->SetDirectory(directory_, listing);
    if (driveBox_) driveBox_->FolderChanged(directory_);
    if (OnChange) OnChange(this);
}

void TDirectoryListBox::Update()
{
    ChDir(directory_);
    const FolderListing listing = listFolder(directory_);
    fill(listing.folders);
    if (fileList_) fileList_->SetDirectory(directory_, listing);
}

void TDirectoryListBox::SetFileList(TFileListBox* list)
{
    fileList_ = list;
    if (list && list->Directory() != directory_) list->SetDirectory(directory_);
}

// ---- TDriveComboBox ----

std::function<std::vector<TVolume>()>& TDriveComboBox::VolumeSource()
{
    static std::function<std::vector<TVolume>()> source = [] {
        std::vector<TVolume> out;
        for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
            if (!s.isValid() || !s.isReady()) continue;
            const String root = s.rootPath();
            const String label = s.displayName();
            out.push_back({root, label == root ? root : root + QStringLiteral(" [") + label + QLatin1Char(']')});
        }
        std::sort(out.begin(), out.end(), [](const TVolume& a, const TVolume& b) { return NameLess(a.root, b.root); });
        return out;
    };
    return source;
}

TDriveComboBox::TDriveComboBox(TComponent* owner) : TWinControl(owner, new QComboBox)
{
    QObject::connect(box(), &QComboBox::activated, box(), [this](int index) {
        HandleEvent([this, index] { SelectIndex(index); });
    });
    SetBounds(0, 0, 145, 19);
    Rescan();
}

QComboBox* TDriveComboBox::box() const { return static_cast<QComboBox*>(Widget()); }

void TDriveComboBox::Rescan()
{
    volumes_ = VolumeSource()();
    lastFolder_.assign(volumes_.size(), String());
    box()->clear();
    for (const TVolume& v : volumes_) box()->addItem(DisplayText(v.name));
    FolderChanged(dirList_ ? dirList_->Directory() : startDirectory());
}

int TDriveComboBox::indexOfVolume(const String& directory) const
{
    // The volume with the longest mount point that holds the folder.
    int best = -1, bestLength = -1;
    for (size_t i = 0; i < volumes_.size(); ++i) {
        const String& r = volumes_[i].root;
        const bool holds = directory == r || r == QLatin1String("/") ||
                           directory.startsWith(r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/'));
        if (holds && r.size() > bestLength) {
            best = int(i);
            bestLength = int(r.size());
        }
    }
    return best;
}

void TDriveComboBox::FolderChanged(const String& directory)
{
    const int i = indexOfVolume(directory);
    if (i < 0) return;
    drive_ = volumes_[size_t(i)].root;
    lastFolder_[size_t(i)] = directory;
    box()->setCurrentIndex(i);
}

void TDriveComboBox::SelectIndex(int index)
{
    if (index < 0 || index >= int(volumes_.size())) return;
    box()->setCurrentIndex(index);
    SetDrive(volumes_[size_t(index)].root);
}

void TDriveComboBox::SetDrive(const String& root)
{
    if (root == drive_) return;
    int i = -1;
    for (size_t k = 0; k < volumes_.size(); ++k)
        if (volumes_[k].root == root) i = int(k);
    if (i < 0) return;
    // The box shows the volume picked even when it cannot be entered.
    box()->setCurrentIndex(i);
    const String folder = lastFolder_[size_t(i)].isEmpty() ? root : lastFolder_[size_t(i)];
    if (dirList_) {
        dirList_->SetDirectory(folder);
    } else {
        ChDir(folder);
    }
    drive_ = root;
}

void TDriveComboBox::SetDirList(TDirectoryListBox* list)
{
    dirList_ = list;
    if (list) {
        list->driveBox_ = this;
        FolderChanged(list->Directory());
    }
}

// ---- TFilterComboBox ----

TFilterComboBox::TFilterComboBox(TComponent* owner) : TWinControl(owner, new QComboBox)
{
    QObject::connect(box(), &QComboBox::activated, box(), [this](int index) {
        if (syncing_) return;
        HandleEvent([this, index] { Select(index); });
    });
    SetBounds(0, 0, 145, 21);
}

QComboBox* TFilterComboBox::box() const { return static_cast<QComboBox*>(Widget()); }

void TFilterComboBox::SetFilter(const String& filter)
{
    labels_.clear();
    masks_.clear();
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        labels_.push_back(parts[i]);
        masks_.push_back(parts[i + 1]);
    }
    syncing_ = true;
    box()->clear();
    for (const String& l : labels_) box()->addItem(l);
    index_ = labels_.empty() ? -1 : 0;
    box()->setCurrentIndex(index_);
    syncing_ = false;
}

const String& TFilterComboBox::Mask() const
{
    static const String all = QStringLiteral("*.*");
    return index_ < 0 ? all : masks_[size_t(index_)];
}

void TFilterComboBox::Select(int index)
{
    if (index < 0 || index >= ItemCount()) return;
    SetItemIndex(index);
    if (OnChange) OnChange(this);
}

void TFilterComboBox::SetItemIndex(int index)
{
    if (index < 0 || index >= ItemCount()) return;
    index_ = index;
    syncing_ = true;
    box()->setCurrentIndex(index);
    syncing_ = false;
    if (fileList_) fileList_->SetMask(Mask());
}

}  // namespace vcl
