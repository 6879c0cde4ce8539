#include "platform/Registry.h"

#include "platform/AtomicFile.h"
#include "platform/MessageSink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringTokenizer>
#include <QTemporaryFile>
#include <QtGlobal>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace {

// ---------------------------------------------------------------------------
// Key tree with registry naming rules: names compare case-insensitively and
// keep the spelling they were created with.

QString fold(const QString& name) { return name.toCaseFolded(); }

QStringList splitKey(const QString& key) { return key.split(QLatin1Char('\\'), Qt::SkipEmptyParts); }

// The registry's own limit: a deeper key is not created, and one in the file
// is damage, not read.
constexpr int kMaxKeyDepth = 512;

// The number of names in a key path, counted without splitting it.
qsizetype keyDepth(QStringView key) {
  qsizetype depth = 0;
  bool inName = false;
  for (QChar c : key) {
    const bool separator = c == QLatin1Char('\\');
    if (!separator && !inName) ++depth;
    inName = !separator;
  }
  return depth;
}

struct NamedValue {
  QString name;
  RegValue value;
};

struct KeyNode {
  KeyNode() = default;
  KeyNode(KeyNode&&) = default;
  KeyNode& operator=(KeyNode&&) = default;
  // Frees the sub keys level by level: a deep tree must not take one stack
  // frame per level.
  ~KeyNode() {
    std::vector<std::unique_ptr<KeyNode>> pending;
    auto detach = [&pending](KeyNode& node) {
      for (auto& [folded, child] : node.children) pending.push_back(std::move(child));
      node.children.clear();
    };
    detach(*this);
    while (!pending.empty()) {
      std::unique_ptr<KeyNode> node = std::move(pending.back());
      pending.pop_back();
      detach(*node);
    }
  }

  QString name;
  // By folded name; looked up by parts of a folded path without copying them.
  std::map<QString, std::unique_ptr<KeyNode>, std::less<>> children;
  std::map<QString, NamedValue> values;  // by folded name
};

class SettingsTree {
 public:
  const KeyNode* find(const QString& key) const {
    const QString folded = fold(key);
    const KeyNode* node = &root_;
    for (QStringView part : qTokenize(folded, QLatin1Char('\\'), Qt::SkipEmptyParts)) {
      auto it = node->children.find(part);
      if (it == node->children.end()) return nullptr;
      node = it->second.get();
    }
    return node;
  }

  // Returns the node and whether anything was created; null for a key
  // deeper than the limit.
  KeyNode* create(const QString& key, bool* created = nullptr) {
    if (keyDepth(key) > kMaxKeyDepth) return nullptr;
    // Folding keeps the separators, so the folded path has the same parts.
    const QString folded = fold(key);
    const auto spellings = qTokenize(key, QLatin1Char('\\'), Qt::SkipEmptyParts);
    auto spelt = spellings.begin();
    KeyNode* node = &root_;
    for (QStringView part : qTokenize(folded, QLatin1Char('\\'), Qt::SkipEmptyParts)) {
      auto it = node->children.find(part);
      if (it == node->children.end()) {
        auto child = std::make_unique<KeyNode>();
        child->name = spelt->toString();
        it = node->children.emplace(part.toString(), std::move(child)).first;
        if (created) *created = true;
      }
      node = it->second.get();
      ++spelt;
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
    if (!node) return false;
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
// Every key with values and every key without sub keys is listed, so keys
// without values survive; the keys above a listed one are implied by its
// path. A value's type is "binary" (base64, any size), "string" (text) or
// "integer" (32-bit).

const QByteArray kMagic = QByteArrayLiteral("CorvantaSettings");
constexpr int kFormatVersion = 1;
// Settings are small (a few KB); a larger file is not read, so that a damaged
// or foreign one cannot hold up the start of the program or claim its memory.
constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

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

QJsonObject keyEntryOf(const KeyNode& node, const QString& path) {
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
  return k;
}

// Parents before their sub keys, in the order of the folded names. Walked
// with a stack of its own and one path buffer, so depth takes no call stack;
// a key is written once, at its end, so the file grows with the paths read
// and not with the square of their depth.
void serialiseKeys(const KeyNode& root, QJsonArray& keys) {
  struct Level {
    const KeyNode* node;
    decltype(KeyNode::children)::const_iterator next;
    qsizetype pathSize;  // of the parent's path
  };
  QString path;
  if (!root.values.empty()) keys.append(keyEntryOf(root, path));
  std::vector<Level> stack{{&root, root.children.begin(), 0}};
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.node->children.end()) {
      path.truncate(top.pathSize);
      stack.pop_back();
      continue;
    }
    const KeyNode& child = *(top.next++)->second;
    const qsizetype parentSize = path.size();
    if (!path.isEmpty()) path += QLatin1Char('\\');
    path += child.name;
    if (!child.values.empty() || child.children.empty()) keys.append(keyEntryOf(child, path));
    stack.push_back({&child, child.children.begin(), parentSize});
  }
}

QByteArray serialise(const SettingsTree& tree) {
  QJsonArray keys;
  serialiseKeys(tree.root(), keys);
  QJsonObject top;
  top.insert(QStringLiteral("keys"), keys);
  return kMagic + ' ' + QByteArray::number(kFormatVersion) + '\n' + QJsonDocument(top).toJson(QJsonDocument::Indented);
}

// Reads the file leniently: every key and value that is whole is kept, and
// the reading goes on past damage (a cut-off end, garbled bytes) to the next
// key entry or value it recognises. Linear in the size of the input.
class SettingsReader {
 public:
  SettingsReader(const QByteArray& bytes, SettingsTree& tree) : b_(bytes), n_(bytes.size()), tree_(tree) {}

  // Returns false when the file is not a settings file of this version at
  // all (then nothing is read); else true with `problem` describing the first
  // damage met ("" when none).
  bool read(QString& problem) {
    const qsizetype eol = b_.indexOf('\n');
    const QByteArray header = (eol < 0 ? b_ : b_.left(eol)).trimmed();
    if (header.startsWith(kMagic + ' ')) {
      bool ok = false;
      const int version = header.mid(kMagic.size() + 1).toInt(&ok);
      if (ok && version != kFormatVersion) {
        problem = QStringLiteral("unsupported settings format \"%1\"").arg(QString::fromUtf8(header.left(64)));
        return false;
      }
      if (!ok) damage(0, QStringLiteral("damaged header"));
      i_ = eol < 0 ? n_ : eol + 1;
    } else {
      damage(0, QStringLiteral("no \"%1\" header").arg(QString::fromLatin1(kMagic)));
      i_ = 0;
    }
    readBody();
    if (keysRead_ == 0 && valuesRead_ == 0 && !damaged_.isEmpty() && !header.startsWith(kMagic + ' ')) {
      problem = QStringLiteral("not a settings file (no \"%1\" header)").arg(QString::fromLatin1(kMagic));
      return false;
    }
    problem = damaged_;
    return true;
  }

  int valuesRead() const { return valuesRead_; }

 private:
  enum class Start { None, KeyEntry, Value };

  void damage(qsizetype at, const QString& what) {
    if (damaged_.isEmpty()) damaged_ = QStringLiteral("%1 at byte %2").arg(what).arg(at);
  }

  void ws() {
    while (i_ < n_ && (b_[i_] == ' ' || b_[i_] == '\n' || b_[i_] == '\r' || b_[i_] == '\t')) ++i_;
  }
  bool lit(char c) {
    ws();
    if (i_ < n_ && b_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool hex4(char16_t& out) {
    if (n_ - i_ < 4) return false;
    int v = 0;
    for (int k = 0; k < 4; ++k) {
      const int d = hexDigit(b_[i_ + k]);
      if (d < 0) return false;
      v = v * 16 + d;
    }
    i_ += 4;
    out = char16_t(v);
    return true;
  }

  // This program never writes half a surrogate pair; one read would not
  // write back as it was read.
  static bool wholeSurrogates(const QString& s) {
    for (qsizetype k = 0; k < s.size(); ++k) {
      if (s[k].isHighSurrogate() && k + 1 < s.size() && s[k + 1].isLowSurrogate()) {
        ++k;
        continue;
      }
      if (s[k].isSurrogate()) return false;
    }
    return true;
  }

  // A JSON string at the cursor; false on any fault (bad escape, control
  // character, invalid UTF-8, no closing quote).
  bool str(QString& out) {
    ws();
    if (i_ >= n_ || b_[i_] != '"') return false;
    ++i_;
    QByteArray utf8;
    out.clear();
    auto flush = [&] {
      if (utf8.isEmpty()) return true;
      QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      out += decode(utf8);
      utf8.clear();
      return !decode.hasError();
    };
    while (i_ < n_) {
      const char c = b_[i_++];
      if (c == '"') return flush() && wholeSurrogates(out);
      if (uchar(c) < 0x20) return false;
      if (c != '\\') {
        utf8 += c;
        continue;
      }
      if (i_ >= n_ || !flush()) return false;
      const char e = b_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += QLatin1Char(e);
          break;
        case 'b':
          out += QLatin1Char('\b');
          break;
        case 'f':
          out += QLatin1Char('\f');
          break;
        case 'n':
          out += QLatin1Char('\n');
          break;
        case 'r':
          out += QLatin1Char('\r');
          break;
        case 't':
          out += QLatin1Char('\t');
          break;
        case 'u': {
          char16_t unit;
          if (!hex4(unit)) return false;
          out += QChar(unit);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool number(double& out) {
    ws();
    const qsizetype start = i_;
    if (i_ < n_ && b_[i_] == '-') ++i_;
    while (i_ < n_ && ((b_[i_] >= '0' && b_[i_] <= '9') || b_[i_] == '.' || b_[i_] == 'e' || b_[i_] == 'E' ||
                       b_[i_] == '+' || b_[i_] == '-'))
      ++i_;
    if (i_ == start || i_ - start > 64) return false;
    bool ok = false;
    out = QByteArray(b_.constData() + start, i_ - start).toDouble(&ok);
    return ok;
  }

  // Passes over any JSON value (members this reader does not know).
  bool skipValue() {
    ws();
    if (i_ >= n_) return false;
    const char c = b_[i_];
    if (c == '"') {
      QString ignored;
      return str(ignored);
    }
    if (c == '{' || c == '[') {
      // Brackets counted, strings passed over: no recursion on hostile depth.
      qsizetype depth = 0;
      while (i_ < n_) {
        const char d = b_[i_];
        if (d == '"') {
          QString ignored;
          if (!str(ignored)) return false;
          continue;
        }
        ++i_;
        if (d == '{' || d == '[') ++depth;
        if (d == '}' || d == ']') {
          if (--depth == 0) return true;
        }
      }
      return false;
    }
    for (const char* word : {"true", "false", "null"}) {
      const qsizetype len = qsizetype(std::strlen(word));
      if (b_.mid(i_, len) == word) {
        i_ += len;
        return true;
      }
    }
    double ignored;
    return number(ignored);
  }

  // What the object starting at `at` (a '{') looks like: a key entry begins
  // with its "key" member, a value with "data", "name" or "type".
  Start startAt(qsizetype at) const {
    qsizetype j = at + 1;
    while (j < n_ && (b_[j] == ' ' || b_[j] == '\n' || b_[j] == '\r' || b_[j] == '\t')) ++j;
    if (j >= n_ || b_[j] != '"') return Start::None;
    auto member = [&](const char* name) {
      const qsizetype len = qsizetype(std::strlen(name));
      if (n_ - j < len + 2 || std::memcmp(b_.constData() + j + 1, name, size_t(len)) != 0 || b_[j + len + 1] != '"')
        return false;
      qsizetype k = j + len + 2;
      while (k < n_ && (b_[k] == ' ' || b_[k] == '\n' || b_[k] == '\r' || b_[k] == '\t')) ++k;
      return k < n_ && b_[k] == ':';
    };
    if (member("key")) return Start::KeyEntry;
    if (member("data") || member("name") || member("type")) return Start::Value;
    return Start::None;
  }

  // Parses one value object at the cursor. Returns false when its syntax is
  // broken; `usable` tells whether it is a whole, valid value.
  bool valueObject(NamedValue& out, bool& usable) {
    usable = false;
    if (!lit('{')) return false;
    QString name, type;
    bool hasName = false, hasType = false;
    enum { None, Text, Number } dataKind = None;
    QString dataText;
    double dataNumber = 0;
    if (!lit('}')) {
      for (;;) {
        QString member;
        if (!str(member) || !lit(':')) return false;
        ws();
        if (member == QLatin1String("name")) {
          if (i_ < n_ && b_[i_] == '"') {
            if (!str(name)) return false;
            hasName = true;
          } else if (!skipValue()) {
            return false;
          }
        } else if (member == QLatin1String("type")) {
          if (i_ < n_ && b_[i_] == '"') {
            if (!str(type)) return false;
            hasType = true;
          } else if (!skipValue()) {
            return false;
          }
        } else if (member == QLatin1String("data")) {
          if (i_ < n_ && b_[i_] == '"') {
            if (!str(dataText)) return false;
            dataKind = Text;
          } else if (i_ < n_ && (b_[i_] == '-' || (b_[i_] >= '0' && b_[i_] <= '9'))) {
            if (!number(dataNumber)) return false;
            dataKind = Number;
          } else if (!skipValue()) {
            return false;
          }
        } else if (!skipValue()) {
          return false;
        }
        if (lit(',')) continue;
        if (lit('}')) break;
        return false;
      }
    }
    RegValue value;
    bool good = hasName && hasType;
    if (good && type == QLatin1String("binary") && dataKind == Text) {
      value.type = RegValueType::Binary;
      auto decoded = QByteArray::fromBase64Encoding(dataText.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
      good = bool(decoded);
      value.data = decoded.decoded;
    } else if (good && type == QLatin1String("string") && dataKind == Text) {
      value.type = RegValueType::String;
      value.data = dataText.toUtf8();
    } else if (good && type == QLatin1String("integer") && dataKind == Number) {
      good = std::isfinite(dataNumber) && dataNumber == std::floor(dataNumber) &&
             dataNumber >= std::numeric_limits<int32_t>::min() && dataNumber <= std::numeric_limits<int32_t>::max();
      value.type = RegValueType::Integer;
      value.integer = good ? static_cast<int32_t>(dataNumber) : 0;
    } else {
      good = false;
    }
    usable = good;
    out = NamedValue{name, value};
    return true;
  }

  void addValue(KeyNode* node, const NamedValue& v) {
    node->values[fold(v.name)] = v;
    ++valuesRead_;
  }

  // Parses one key entry at the cursor. `node` is the entry's key as soon as
  // its name is read, so that a later damaged part still knows its key.
  bool keyEntry(KeyNode*& node) {
    node = nullptr;
    const qsizetype start = i_;
    if (!lit('{')) return false;
    std::vector<NamedValue> early;  // values listed before the key's name
    bool hasKey = false;
    bool tooDeep = false;  // the key and its values are not read
    if (!lit('}')) {
      for (;;) {
        QString member;
        if (!str(member) || !lit(':')) return false;
        ws();
        if (member == QLatin1String("key") && i_ < n_ && b_[i_] == '"') {
          const qsizetype at = i_;
          QString path;
          if (!str(path)) return false;
          hasKey = true;
          node = tree_.create(path);
          if (!node) {
            damage(at, QStringLiteral("a key nested deeper than %1 levels").arg(kMaxKeyDepth));
            tooDeep = true;
            early.clear();
          } else {
            ++keysRead_;
            for (const NamedValue& v : early) addValue(node, v);
            early.clear();
          }
        } else if (member == QLatin1String("values") && i_ < n_ && b_[i_] == '[') {
          ++i_;
          if (!lit(']')) {
            for (;;) {
              ws();
              const qsizetype at = i_;
              NamedValue v;
              bool usable = false;
              if (!valueObject(v, usable)) return false;
              if (!usable) {
                damage(at, QStringLiteral("unreadable value"));
              } else if (node) {
                addValue(node, v);
              } else if (!tooDeep) {
                early.push_back(v);
              }
              if (lit(',')) continue;
              if (lit(']')) break;
              return false;
            }
          }
        } else if (!skipValue()) {
          return false;
        }
        if (lit(',')) continue;
        if (lit('}')) break;
        return false;
      }
    }
    if (!hasKey) damage(start, QStringLiteral("key entry without a name"));
    return true;
  }

  // From `from`, the next object this reader recognises.
  qsizetype nextStart(qsizetype from, Start& kind) const {
    for (qsizetype j = from; j < n_; ++j) {
      j = b_.indexOf('{', j);
      if (j < 0) break;
      kind = startAt(j);
      if (kind != Start::None) return j;
    }
    kind = Start::None;
    return -1;
  }

  void readBody() {
    // The regular layout: {"keys": [entry, entry, ...]}
    bool regular = false;
    const qsizetype bodyStart = i_;
    ws();
    if (i_ >= n_) {
      damage(i_, QStringLiteral("no content"));
      return;
    }
    if (lit('{')) {
      QString member;
      const qsizetype save = i_;
      if (str(member) && member == QLatin1String("keys") && lit(':') && lit('[')) {
        regular = true;
      } else {
        i_ = save;
      }
    }
    if (regular) {
      bool expectEntry = true;
      for (;;) {
        ws();
        if (i_ >= n_) {
          damage(i_, QStringLiteral("cut short"));
          return;
        }
        const char c = b_[i_];
        if (c == ']') {
          ++i_;
          if (!lit('}')) {
            damage(i_, QStringLiteral("damaged end"));
            return;
          }
          ws();
          if (i_ < n_) damage(i_, QStringLiteral("unexpected text after the end"));
          return;
        }
        if (c == ',' && !expectEntry) {
          ++i_;
          expectEntry = true;
          continue;
        }
        if (c == '{' && expectEntry && startAt(i_) == Start::KeyEntry) {
          const qsizetype at = i_;
          KeyNode* node = nullptr;
          if (keyEntry(node)) {
            expectEntry = false;
            continue;
          }
          damage(i_, i_ >= n_ ? QStringLiteral("cut short") : QStringLiteral("damaged key entry"));
          scan(std::max(i_, at + 1), node);
          return;
        }
        damage(i_, QStringLiteral("damaged key list"));
        scan(i_, nullptr);
        return;
      }
    }
    damage(bodyStart, QStringLiteral("damaged content"));
    scan(bodyStart, nullptr);
  }

  // After damage: every whole key entry, and every whole value that follows
  // a key entry whose name was read.
  void scan(qsizetype from, KeyNode* current) {
    Start kind;
    for (qsizetype at = nextStart(from, kind); at >= 0; at = nextStart(std::max(i_, at + 1), kind)) {
      i_ = at;
      if (kind == Start::KeyEntry) {
        KeyNode* node = nullptr;
        current = keyEntry(node) ? nullptr : node;
        continue;
      }
      NamedValue v;
      bool usable = false;
      if (valueObject(v, usable) && usable && current) addValue(current, v);
    }
  }

  const QByteArray& b_;
  const qsizetype n_;
  SettingsTree& tree_;
  qsizetype i_ = 0;
  QString damaged_;
  int keysRead_ = 0;
  int valuesRead_ = 0;
};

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

// Identity of one version of the file. A save replaces the file on every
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
    QByteArray damagedBytes;  // the content read, when damaged
  };

  Loaded load() const {
    Loaded result;
    QFile file(path_);
    if (!file.exists()) return result;
    if (!file.open(QIODevice::ReadOnly)) {
      result.status = Status::Unreadable;
      result.problem = QStringLiteral("The settings file \"%1\" cannot be read: %2.").arg(path_, file.errorString());
      result.stamp = stampOfPath(path_);
      return result;
    }
    result.stamp = stampOfOpenFile(file);
    if (file.size() > kMaxFileSize) {
      result.status = Status::Damaged;
      result.problem = QStringLiteral(
                           "The settings file \"%1\" holds %2 MB, more than a settings file can (%3 MB); "
                           "it was not read.")
                           .arg(path_)
                           .arg(file.size() / (1024 * 1024))
                           .arg(kMaxFileSize / (1024 * 1024));
      return result;
    }
    // The size taken, not the limit: read() sets aside all it is asked for.
    const QByteArray bytes = file.read(file.size());
    if (bytes.isEmpty()) return result;  // an empty file is an empty store
    SettingsReader reader(bytes, result.tree);
    QString problem;
    if (!reader.read(problem)) {
      result.tree = SettingsTree();
      result.status = Status::Damaged;
      result.problem = QStringLiteral("The settings file \"%1\" cannot be read (%2).").arg(path_, problem);
      result.damagedBytes = bytes;
    } else if (!problem.isEmpty()) {
      result.status = Status::Damaged;
      result.problem = QStringLiteral(
                           "The settings file \"%1\" is damaged (%2); the %3 values that could still be "
                           "read are kept.")
                           .arg(path_, problem)
                           .arg(reader.valuesRead());
      result.damagedBytes = bytes;
    } else {
      result.status = Status::Good;
    }
    return result;
  }

  void report(const QString& problem) const {
    lastError_ = problem;
    qWarning("%s", qUtf8Printable(problem));
  }

  // Tells the user of a problem once in the life of the store: settings are
  // written often, and the same failure must not raise a message each time.
  void tell(const QString& text) const {
    report(text);
    if (told_.insert(text).second) {
      MessageRequest request;
      request.text = text;
      request.type = mtWarning;
      messageSink().notify(request);
    }
  }

  // Reloads the cache when the file is not the version it was read from.
  void refresh() const {
    if (loaded_ && stampOfPath(path_) == stamp_) return;
    Loaded fresh = load();
    if (fresh.status == Status::Damaged) {
      noteDamaged(fresh);
    } else if (!fresh.problem.isEmpty()) {
      tell(fresh.problem);
    }
    tree_ = std::move(fresh.tree);
    stamp_ = fresh.stamp;
    loaded_ = true;
  }

  // Copies a damaged file aside; never overwrites an earlier copy, but
  // reuses one that holds the same bytes. Returns the copy's path, "" when
  // none could be made.
  QString keepDamagedCopy(const Loaded& damaged) const {
    const bool readWhole = !damaged.damagedBytes.isEmpty();
    QString copy = path_ + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(copy); ++n) {
      if (readWhole && QFileInfo(copy).size() == damaged.damagedBytes.size()) {
        QFile earlier(copy);
        if (earlier.open(QIODevice::ReadOnly) && earlier.readAll() == damaged.damagedBytes) return copy;
      }
      copy = path_ + QStringLiteral(".damaged%1").arg(n);
    }
    if (!readWhole) return QFile::copy(path_, copy) ? copy : QString();
    // The bytes that were read, not the file again: it may have changed since.
    return WriteFileAtomically(copy, damaged.damagedBytes) ? copy : QString();
  }

  // A damaged version of the file is copied aside when first met, and the
  // user is told once what was kept and where the copy is. Returns whether a
  // copy exists (else the file must not be written over).
  bool noteDamaged(const Loaded& damaged) const {
    if (damagedStamp_ && *damagedStamp_ == damaged.stamp) return !damagedCopy_.isEmpty();
    damagedStamp_ = damaged.stamp;
    damagedCopy_ = keepDamagedCopy(damaged);
    if (damagedCopy_.isEmpty())
      tell(damaged.problem + QStringLiteral(" No copy of it could be kept, so the settings will not be saved."));
    else
      tell(damaged.problem + QStringLiteral(" The damaged file was kept as \"%1\".").arg(damagedCopy_));
    return !damagedCopy_.isEmpty();
  }

  bool notSaved(const QString& why) const {
    tell(QStringLiteral("The settings were not saved to \"%1\": %2.").arg(path_, why));
    return false;
  }

  // Why nothing can be written into `dir`: the system's own reason (a full
  // disk, a file size limit, no permission), found by writing a scratch
  // file; "" when it can be written. Qt reports a write cut short by a full
  // disk as an unknown error, so this asks the system directly.
  static QString writeProblemIn(const QString& dir) {
#ifdef Q_OS_UNIX
    QByteArray name = QFile::encodeName(dir + QStringLiteral("/.settings-probe-XXXXXX"));
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
    const QByteArray block(16 * 1024, ' ');
    int error = 0;
    for (qsizetype written = 0; written < 4 * block.size() && !error;) {
      const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
      if (n > 0)
        written += n;
      else if (n < 0 && errno != EINTR)
        error = errno;
    }
    ::close(fd);
    ::unlink(name.constData());
    return error ? QString::fromLocal8Bit(std::strerror(error)) : QString();
#else
    QTemporaryFile probe(dir + QStringLiteral("/.settings-probe-XXXXXX"));
    if (!probe.open()) return probe.errorString();
    const QByteArray block(64 * 1024, ' ');
    if (probe.write(block) != block.size() || !probe.flush()) return probe.errorString();
    return QString();
#endif
  }

  // Locked read-modify-write. Returns what `change` returned on the file's
  // current content, or false when the change could not be stored.
  bool modify(const std::function<bool(SettingsTree&)>& change) {
    QMutexLocker guard(&mutex_);
    const QString dir = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(dir)) return notSaved(QStringLiteral("the folder \"%1\" cannot be created").arg(dir));
    QLockFile lock(path_ + QStringLiteral(".lock"));
    lock.setStaleLockTime(kStaleLockMs);
    if (!lock.tryLock(kLockWaitMs)) {
      // Only a lock held by someone else is waited for; any other failure
      // to make the lock file is the folder's or the disk's.
      if (lock.error() == QLockFile::LockFailedError)
        return notSaved(QStringLiteral("the file stays locked by another program"));
      const QString why = writeProblemIn(dir);
      return notSaved(why.isEmpty() ? QStringLiteral("its lock file cannot be made") : why);
    }
    Loaded fresh = load();
    if (fresh.status == Status::Unreadable) {
      tell(fresh.problem);
      return notSaved(QStringLiteral("the file cannot be read"));
    }
    if (!change(fresh.tree)) {
      if (fresh.stamp != stamp_ || !loaded_) {
        if (fresh.status == Status::Damaged) noteDamaged(fresh);
        tree_ = std::move(fresh.tree);
        stamp_ = fresh.stamp;
        loaded_ = true;
      }
      return false;
    }
    if (fresh.status == Status::Damaged && !noteDamaged(fresh))
      return notSaved(QStringLiteral("the damaged file could not be copied aside"));
    QString why;
    if (!WriteFileAtomically(path_, serialise(fresh.tree), &why)) return notSaved(why);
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
  mutable std::set<QString> told_;
  mutable std::optional<FileStamp> damagedStamp_;
  mutable QString damagedCopy_;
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
