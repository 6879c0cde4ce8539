#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtGlobal>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// ---------------------------------------------------------------------------
// Key tree with registry naming rules: names compare case-insensitively and
// keep the spelling they were created with.

QString fold(const QString& name) { return name.toCaseFolded(); }

QStringList splitKey(const QString& key) { return key.split(QLatin1Char('\\'), Qt::SkipEmptyParts); }

struct NamedValue {
  QString name;
  RegValue value;
};

struct KeyNode {
  QString name;
  std::map<QString, std::unique_ptr<KeyNode>> children;  // by folded name
  std::map<QString, NamedValue> values;                  // by folded name
};

class SettingsTree {
 public:
  const KeyNode* find(const QString& key) const {
    const KeyNode* node = &root_;
    for (const QString& part : splitKey(key)) {
      auto it = node->children.find(fold(part));
      if (it == node->children.end()) return nullptr;
      node = it->second.get();
    }
    return node;
  }

  // Returns the node and whether anything was created.
  KeyNode* create(const QString& key, bool* created = nullptr) {
    KeyNode* node = &root_;
    for (const QString& part : splitKey(key)) {
      auto& slot = node->children[fold(part)];
      if (!slot) {
        slot = std::make_unique<KeyNode>();
        slot->name = part;
        if (created) *created = true;
      }
      node = slot.get();
    }
    return node;
  }

  bool removeKey(const QString& key) {
    const QStringList parts = splitKey(key);
    if (parts.isEmpty()) return false;  // the root stays
    KeyNode* parent = const_cast<KeyNode*>(find(QStringList(parts.begin(), parts.end() - 1).join(QLatin1Char('\\'))));
    if (!parent) return false;
    return parent->children.erase(fold(parts.last())) > 0;
  }

  // Returns whether the stored content changed.
  bool setValue(const QString& key, const QString& name, const RegValue& value) {
    bool changed = false;
    KeyNode* node = create(key, &changed);
    auto it = node->values.find(fold(name));
    if (it == node->values.end()) {
      node->values.emplace(fold(name), NamedValue{name, value});
      return true;
    }
    RegValue& old = it->second.value;
    if (old.type == value.type && old.data == value.data && old.integer == value.integer) return changed;
    old = value;
    return true;
  }

  bool removeValue(const QString& key, const QString& name) {
    KeyNode* node = const_cast<KeyNode*>(find(key));
    return node && node->values.erase(fold(name)) > 0;
  }

  const KeyNode& root() const { return root_; }
  KeyNode& root() { return root_; }

 private:
  KeyNode root_;
};

// ---------------------------------------------------------------------------
// File format: the line "CorvantaSettings 1", then a JSON object
//   {"keys": [{"key": "A\\B", "values": [{"name": "N", "type": "binary", "data": "<base64>"}, ...]}, ...]}
// Every key is listed, so keys without values survive; a value's type is
// "binary" (base64, any size), "string" (text) or "integer" (32-bit).

const QByteArray kMagic = QByteArrayLiteral("CorvantaSettings");
constexpr int kFormatVersion = 1;
constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;  // settings are small; anything larger is not ours

const char* typeName(RegValueType type) {
  switch (type) {
    case RegValueType::Binary:
      return "binary";
    case RegValueType::String:
      return "string";
    case RegValueType::Integer:
      return "integer";
  }
  return "binary";
}

void serialiseKey(const KeyNode& node, const QString& path, QJsonArray& keys) {
  if (!path.isEmpty() || !node.values.empty()) {
    QJsonArray values;
    for (const auto& [folded, nv] : node.values) {
      QJsonObject v;
      v.insert(QStringLiteral("name"), nv.name);
      v.insert(QStringLiteral("type"), QLatin1String(typeName(nv.value.type)));
      switch (nv.value.type) {
        case RegValueType::Binary:
          v.insert(QStringLiteral("data"), QString::fromLatin1(nv.value.data.toBase64()));
          break;
        case RegValueType::String:
          v.insert(QStringLiteral("data"), QString::fromUtf8(nv.value.data));
          break;
        case RegValueType::Integer:
          v.insert(QStringLiteral("data"), nv.value.integer);
          break;
      }
      values.append(v);
    }
    QJsonObject k;
    k.insert(QStringLiteral("key"), path);
    k.insert(QStringLiteral("values"), values);
    keys.append(k);
  }
  for (const auto& [folded, child] : node.children)
    serialiseKey(*child, path.isEmpty() ? child->name : path + QLatin1Char('\\') + child->name, keys);
}

QByteArray serialise(const SettingsTree& tree) {
  QJsonArray keys;
  serialiseKey(tree.root(), QString(), keys);
  QJsonObject top;
  top.insert(QStringLiteral("keys"), keys);
  return kMagic + ' ' + QByteArray::number(kFormatVersion) + '\n' + QJsonDocument(top).toJson(QJsonDocument::Indented);
}

// Parses the whole file; on any fault returns false with the reason and
// leaves `tree` in an unspecified state.
bool parse(const QByteArray& bytes, SettingsTree& tree, QString& problem) {
  const qsizetype eol = bytes.indexOf('\n');
  QByteArray header = (eol < 0 ? bytes : bytes.left(eol)).trimmed();
  if (!header.startsWith(kMagic + ' ')) {
    problem = QStringLiteral("not a settings file (no \"%1\" header)").arg(QString::fromLatin1(kMagic));
    return false;
  }
  bool ok = false;
  const int version = header.mid(kMagic.size() + 1).toInt(&ok);
  if (!ok || version != kFormatVersion) {
    problem = QStringLiteral("unsupported settings format \"%1\"").arg(QString::fromUtf8(header.left(64)));
    return false;
  }
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(eol < 0 ? QByteArray() : bytes.mid(eol + 1), &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) {
    problem = QStringLiteral("damaged content (%1 at byte %2)").arg(err.errorString()).arg(eol + 1 + err.offset);
    return false;
  }
  const QJsonValue keysValue = doc.object().value(QStringLiteral("keys"));
  if (!keysValue.isArray()) {
    problem = QStringLiteral("damaged content (no key list)");
    return false;
  }
  const QJsonArray keys = keysValue.toArray();
  for (qsizetype i = 0; i < keys.size(); ++i) {
    const QJsonObject k = keys.at(i).toObject();
    const QJsonValue path = k.value(QStringLiteral("key"));
    const QJsonValue values = k.value(QStringLiteral("values"));
    if (!keys.at(i).isObject() || !path.isString() || !(values.isArray() || values.isUndefined())) {
      problem = QStringLiteral("damaged content (key entry %1)").arg(i);
      return false;
    }
    KeyNode* node = tree.create(path.toString());
    const QJsonArray list = values.toArray();
    for (qsizetype j = 0; j < list.size(); ++j) {
      const QJsonObject v = list.at(j).toObject();
      const QJsonValue name = v.value(QStringLiteral("name"));
      const QString type = v.value(QStringLiteral("type")).toString();
      const QJsonValue data = v.value(QStringLiteral("data"));
      RegValue value;
      bool good = list.at(j).isObject() && name.isString();
      if (good && type == QLatin1String("binary") && data.isString()) {
        value.type = RegValueType::Binary;
        auto decoded =
            QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        good = bool(decoded);
        value.data = decoded.decoded;
      } else if (good && type == QLatin1String("string") && data.isString()) {
        value.type = RegValueType::String;
        value.data = data.toString().toUtf8();
      } else if (good && type == QLatin1String("integer") && data.isDouble()) {
        const double d = data.toDouble();
        good = std::isfinite(d) && d == std::floor(d) && d >= std::numeric_limits<int32_t>::min() &&
               d <= std::numeric_limits<int32_t>::max();
        value.type = RegValueType::Integer;
        value.integer = good ? static_cast<int32_t>(d) : 0;
      } else {
        good = false;
      }
      if (!good) {
        problem = QStringLiteral("damaged content (value %1 of key \"%2\")").arg(j).arg(path.toString());
        return false;
      }
      node->values[fold(name.toString())] = NamedValue{name.toString(), value};
    }
  }
  return true;
}

// ---------------------------------------------------------------------------

class MemorySettingsStore : public SettingsStore {
 public:
  bool keyExists(const QString& key) const override {
    QMutexLocker lock(&mutex_);
    return tree_.find(key) != nullptr;
  }
  void createKey(const QString& key) override {
    QMutexLocker lock(&mutex_);
    tree_.create(key);
  }
  bool deleteKey(const QString& key) override {
    QMutexLocker lock(&mutex_);
    return tree_.removeKey(key);
  }
  std::optional<RegValue> value(const QString& key, const QString& name) const override {
    QMutexLocker lock(&mutex_);
    return lookup(tree_, key, name);
  }
  void setValue(const QString& key, const QString& name, const RegValue& value) override {
    QMutexLocker lock(&mutex_);
    tree_.setValue(key, name, value);
  }
  bool deleteValue(const QString& key, const QString& name) override {
    QMutexLocker lock(&mutex_);
    return tree_.removeValue(key, name);
  }
  QStringList valueNames(const QString& key) const override {
    QMutexLocker lock(&mutex_);
    return namesOfValues(tree_, key);
  }
  QStringList subKeys(const QString& key) const override {
    QMutexLocker lock(&mutex_);
    return namesOfKeys(tree_, key);
  }

  static std::optional<RegValue> lookup(const SettingsTree& tree, const QString& key, const QString& name) {
    const KeyNode* node = tree.find(key);
    if (!node) return std::nullopt;
    auto it = node->values.find(fold(name));
    if (it == node->values.end()) return std::nullopt;
    return it->second.value;
  }
  static QStringList namesOfValues(const SettingsTree& tree, const QString& key) {
    QStringList names;
    if (const KeyNode* node = tree.find(key))
      for (const auto& [folded, nv] : node->values) names.append(nv.name);
    return names;
  }
  static QStringList namesOfKeys(const SettingsTree& tree, const QString& key) {
    QStringList names;
    if (const KeyNode* node = tree.find(key))
      for (const auto& [folded, child] : node->children) names.append(child->name);
    return names;
  }

 private:
  mutable QMutex mutex_;
  SettingsTree tree_;
};

// Identity of one version of the file. QSaveFile replaces the file on every
// write, so the inode changes too; with nanosecond times and the size this
// notices another program's write even within one clock tick.
struct FileStamp {
  bool exists = false;
  qint64 size = 0;
  qint64 mtimeNs = 0;
  qint64 ctimeNs = 0;
  quint64 inode = 0;
  bool operator==(const FileStamp&) const = default;
};

#ifdef Q_OS_UNIX
FileStamp stampOf(const struct stat& st) {
  FileStamp s;
  s.exists = true;
  s.size = st.st_size;
  s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  s.inode = st.st_ino;
  return s;
}
#endif

FileStamp stampOfPath(const QString& path) {
#ifdef Q_OS_UNIX
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return stampOf(st);
#else
  QFileInfo fi(path);
  if (!fi.exists()) return {};
  FileStamp s;
  s.exists = true;
  s.size = fi.size();
  s.mtimeNs = fi.lastModified().toMSecsSinceEpoch() * 1000000;
  s.ctimeNs = fi.metadataChangeTime().toMSecsSinceEpoch() * 1000000;
  return s;
#endif
}

FileStamp stampOfOpenFile(QFile& file) {
#ifdef Q_OS_UNIX
  struct stat st;
  if (::fstat(file.handle(), &st) != 0) return {};
  return stampOf(st);
#else
  return stampOfPath(file.fileName());
#endif
}

constexpr int kStaleLockMs = 10000;  // a writer holds the lock for milliseconds
constexpr int kLockWaitMs = 15000;   // longer than the stale time, so a dead writer's lock is taken over

class FileSettingsStore : public SettingsStore {
 public:
  explicit FileSettingsStore(QString path) : path_(std::move(path)) {}

  bool keyExists(const QString& key) const override {
    QMutexLocker lock(&mutex_);
    refresh();
    return tree_.find(key) != nullptr;
  }
  void createKey(const QString& key) override {
    modify([&](SettingsTree& t) {
      bool created = false;
      t.create(key, &created);
      return created;
    });
  }
  bool deleteKey(const QString& key) override {
    return modify([&](SettingsTree& t) { return t.removeKey(key); });
  }
  std::optional<RegValue> value(const QString& key, const QString& name) const override {
    QMutexLocker lock(&mutex_);
    refresh();
    return MemorySettingsStore::lookup(tree_, key, name);
  }
  void setValue(const QString& key, const QString& name, const RegValue& value) override {
    modify([&](SettingsTree& t) { return t.setValue(key, name, value); });
  }
  bool deleteValue(const QString& key, const QString& name) override {
    return modify([&](SettingsTree& t) { return t.removeValue(key, name); });
  }
  QStringList valueNames(const QString& key) const override {
    QMutexLocker lock(&mutex_);
    refresh();
    return MemorySettingsStore::namesOfValues(tree_, key);
  }
  QStringList subKeys(const QString& key) const override {
    QMutexLocker lock(&mutex_);
    refresh();
    return MemorySettingsStore::namesOfKeys(tree_, key);
  }
  QString lastError() const override {
    QMutexLocker lock(&mutex_);
    return lastError_;
  }

 private:
  enum class Status { Missing, Good, Damaged, Unreadable };
  struct Loaded {
    SettingsTree tree;
    Status status = Status::Missing;
    QString problem;
    FileStamp stamp;
  };

  Loaded load() const {
    Loaded result;
    QFile file(path_);
    if (!file.exists()) return result;
    if (!file.open(QIODevice::ReadOnly)) {
      result.status = Status::Unreadable;
      result.problem = QStringLiteral("cannot read settings file \"%1\": %2").arg(path_, file.errorString());
      result.stamp = stampOfPath(path_);
      return result;
    }
    result.stamp = stampOfOpenFile(file);
    if (file.size() > kMaxFileSize) {
      result.status = Status::Damaged;
      result.problem = QStringLiteral("settings file \"%1\" is too large").arg(path_);
      return result;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) return result;  // an empty file is an empty store
    QString problem;
    if (parse(bytes, result.tree, problem)) {
      result.status = Status::Good;
    } else {
      result.tree = SettingsTree();
      result.status = Status::Damaged;
      result.problem = QStringLiteral("settings file \"%1\": %2; read as empty").arg(path_, problem);
    }
    return result;
  }

  void report(const QString& problem) const {
    lastError_ = problem;
    qWarning("%s", qUtf8Printable(problem));
  }

  // Reloads the cache when the file is not the version it was read from.
  void refresh() const {
    if (loaded_ && stampOfPath(path_) == stamp_) return;
    Loaded fresh = load();
    if (!fresh.problem.isEmpty()) report(fresh.problem);
    tree_ = std::move(fresh.tree);
    stamp_ = fresh.stamp;
    loaded_ = true;
  }

  // Copies a damaged file aside before it is replaced: never overwrites an
  // earlier copy.
  bool keepDamagedCopy() const {
    QString copy = path_ + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(copy); ++n) copy = path_ + QStringLiteral(".damaged%1").arg(n);
    if (!QFile::copy(path_, copy)) {
      report(QStringLiteral("cannot keep a copy of the damaged settings file \"%1\"; not written").arg(path_));
      return false;
    }
    report(QStringLiteral("damaged settings file \"%1\" kept as \"%2\"").arg(path_, copy));
    return true;
  }

  // Locked read-modify-write. Returns what `change` returned on the file's
  // current content, or false when the change could not be stored.
  bool modify(const std::function<bool(SettingsTree&)>& change) {
    QMutexLocker guard(&mutex_);
    const QString dir = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(dir)) {
      report(QStringLiteral("cannot create the settings folder \"%1\"").arg(dir));
      return false;
    }
    QLockFile lock(path_ + QStringLiteral(".lock"));
    lock.setStaleLockTime(kStaleLockMs);
    if (!lock.tryLock(kLockWaitMs)) {
      report(QStringLiteral("settings file \"%1\" stays locked by another program; not written").arg(path_));
      return false;
    }
    Loaded fresh = load();
    if (fresh.status == Status::Unreadable) {
      report(fresh.problem + QStringLiteral("; not written"));
      return false;
    }
    if (!change(fresh.tree)) {
      if (fresh.stamp != stamp_ || !loaded_) {
        if (!fresh.problem.isEmpty()) report(fresh.problem);
        tree_ = std::move(fresh.tree);
        stamp_ = fresh.stamp;
        loaded_ = true;
      }
      return false;
    }
    if (fresh.status == Status::Damaged) {
      if (fresh.stamp != stamp_ || !loaded_) report(fresh.problem);
      if (!keepDamagedCopy()) return false;
    }
    QSaveFile out(path_);
    const QByteArray bytes = serialise(fresh.tree);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
      report(QStringLiteral("cannot write settings file \"%1\": %2").arg(path_, out.errorString()));
      return false;
    }
    tree_ = std::move(fresh.tree);
    stamp_ = stampOfPath(path_);
    loaded_ = true;
    return true;
  }

  const QString path_;
  mutable QMutex mutex_;
  mutable SettingsTree tree_;
  mutable FileStamp stamp_;
  mutable bool loaded_ = false;
  mutable QString lastError_;
};

QMutex& globalMutex() {
  static QMutex m;
  return m;
}
SettingsStore* gOverride = nullptr;

QString normalised(const QString& key) { return splitKey(key).join(QLatin1Char('\\')); }

// Writes and reads the value back: a file store that could not store the
// change (lock, disk) still holds the old value, and the write reports false.
bool storeValue(SettingsStore& store, const QString& key, const QString& name, const RegValue& v) {
  store.setValue(key, name, v);
  const auto back = store.value(key, name);
  return back && back->type == v.type && back->data == v.data && back->integer == v.integer;
}

}  // namespace

std::unique_ptr<SettingsStore> makeMemorySettingsStore() { return std::make_unique<MemorySettingsStore>(); }

std::unique_ptr<SettingsStore> makeFileSettingsStore(const QString& path) {
  return std::make_unique<FileSettingsStore>(path);
}

QString SettingsStore::defaultFilePath() {
  const QString env = qEnvironmentVariable("CORVANTA_SETTINGS");
  if (!env.isEmpty()) return env;
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Corvanta Software/Corvanta.reg");
}

SettingsStore& SettingsStore::global() {
  QMutexLocker lock(&globalMutex());
  if (gOverride) return *gOverride;
  // One file store per path for the life of the process: a reference handed
  // out earlier stays valid even if the path in effect changes.
  static std::map<QString, std::unique_ptr<SettingsStore>> stores;
  auto& store = stores[defaultFilePath()];
  if (!store) store = makeFileSettingsStore(defaultFilePath());
  return *store;
}

void SettingsStore::setGlobal(SettingsStore* store) {
  QMutexLocker lock(&globalMutex());
  gOverride = store;
}

// ---------------------------------------------------------------------------

TRegistry::TRegistry(SettingsStore* store) : store_(store ? store : &SettingsStore::global()) {}

QString TRegistry::resolve(const QString& key) const {
  if (key.startsWith(QLatin1Char('\\')) || !open_) return normalised(key);
  return normalised(current_ + QLatin1Char('\\') + key);
}

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
  const QString path = resolve(key);
  if (!store_->keyExists(path)) {
    if (!canCreate) return false;
    store_->createKey(path);
    if (!store_->keyExists(path)) return false;
  }
  current_ = path;
  open_ = true;
  readOnly_ = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const QString& key) {
  const QString path = resolve(key);
  if (!store_->keyExists(path)) return false;
  current_ = path;
  open_ = true;
  readOnly_ = true;
  return true;
}

void TRegistry::CloseKey() {
  current_.clear();
  open_ = false;
  readOnly_ = false;
}

bool TRegistry::KeyExists(const QString& key) const { return store_->keyExists(resolve(key)); }

bool TRegistry::DeleteKey(const QString& key) {
  if (readOnly_) return false;
  const QString path = resolve(key);
  if (path.isEmpty()) return false;
  return store_->deleteKey(path);
}

QString TRegistry::CurrentPath() const { return open_ ? QLatin1Char('\\') + current_ : QString(); }

bool TRegistry::ValueExists(const QString& name) const { return open_ && store_->value(current_, name).has_value(); }

int TRegistry::GetDataSize(const QString& name) const {
  if (!open_) return -1;
  const auto v = store_->value(current_, name);
  if (!v) return -1;
  return v->type == RegValueType::Integer ? int(sizeof(int32_t)) : int(v->data.size());
}

std::optional<RegValueType> TRegistry::GetDataType(const QString& name) const {
  if (!open_) return std::nullopt;
  const auto v = store_->value(current_, name);
  if (!v) return std::nullopt;
  return v->type;
}

QStringList TRegistry::GetValueNames() const { return open_ ? store_->valueNames(current_) : QStringList(); }

QStringList TRegistry::GetKeyNames() const { return open_ ? store_->subKeys(current_) : QStringList(); }

bool TRegistry::DeleteValue(const QString& name) {
  if (!open_ || readOnly_) return false;
  return store_->deleteValue(current_, name);
}

int TRegistry::ReadBinaryData(const QString& name, void* buffer, int bufSize) const {
  if (!open_ || bufSize < 0 || (!buffer && bufSize > 0)) return -1;
  const auto v = store_->value(current_, name);
  if (!v || v->type != RegValueType::Binary) return -1;
  const int n = int(std::min<qsizetype>(v->data.size(), bufSize));
  if (n > 0) std::memcpy(buffer, v->data.constData(), size_t(n));
  return n;
}

QByteArray TRegistry::ReadBinary(const QString& name) const {
  if (!open_) return {};
  const auto v = store_->value(current_, name);
  if (!v || v->type != RegValueType::Binary) return {};
  return v->data;
}

bool TRegistry::WriteBinaryData(const QString& name, const void* buffer, int size) {
  if (!open_ || readOnly_ || size < 0 || (!buffer && size > 0)) return false;
  RegValue v;
  v.type = RegValueType::Binary;
  v.data = QByteArray(static_cast<const char*>(buffer), size);
  return storeValue(*store_, current_, name, v);
}

QString TRegistry::ReadString(const QString& name) const {
  if (!open_) return {};
  const auto v = store_->value(current_, name);
  if (!v || v->type != RegValueType::String) return {};
  return QString::fromUtf8(v->data);
}

bool TRegistry::WriteString(const QString& name, const QString& value) {
  if (!open_ || readOnly_) return false;
  RegValue v;
  v.type = RegValueType::String;
  v.data = value.toUtf8();
  return storeValue(*store_, current_, name, v);
}

std::optional<int32_t> TRegistry::ReadInteger(const QString& name) const {
  if (!open_) return std::nullopt;
  const auto v = store_->value(current_, name);
  if (!v || v->type != RegValueType::Integer) return std::nullopt;
  return v->integer;
}

bool TRegistry::WriteInteger(const QString& name, int32_t value) {
  if (!open_ || readOnly_) return false;
  RegValue v;
  v.type = RegValueType::Integer;
  v.integer = value;
  return storeValue(*store_, current_, name, v);
}
