#include "bench/bookgenerator.h"

#include "contacts/bookfile.h"
#include "contacts/collation.h"
#include "contacts/contactrows.h"
#include "contacts/sqlitehandles.h"
#include "contacts/storeerror.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <array>

namespace ferncard::bench {
namespace {

// Names and places as an English and Spanish address book holds them. The
// lists are fixed: changing them changes every generated book.
constexpr std::array FirstNames = {
    "James",       "Mary",      "John",
    "Patricia",    "Robert",    "Jennifer",
    "Michael",     "Linda",     "William",
    "Elizabeth",   "David",     "Barbara",
    "Richard",     "Susan",     "Joseph",
    "Jessica",     "Thomas",    "Sarah",
    "Charles",     "Karen",     "Daniel",
    "Margaret",    "Matthew",   "Emily",
    "Andrew",      "Michelle",  "Kevin",
    "Amanda",      "George",    "Deborah",
    "Zoë",         "Chloé",     "Renée",
    "Siobhán",     "Seán",      "José",
    "María",       "Antonio",   "Carmen",
    "Manuel",      "Ana",       "Francisco",
    "Isabel",      "Juan",      "Dolores",
    "Javier",      "Pilar",     "Jesús",
    "Teresa",      "Miguel",    "Lucía",
    "Ángel",       "Mercedes",  "Rafael",
    "Rosa",        "Pedro",     "Concepción",
    "Alejandro",   "Cristina",  "Fernando",
    "Marta",       "Sergio",    "Raquel",
    "Pablo",       "Elena",     "Jorge",
    "Inés",        "Luis",      "Sofía",
    "Álvaro",      "Begoña",    "Íñigo",
    "Nuria",       "Óscar",     "Adrián",
    "Beatriz",     "Raúl",      "Andrés",
    "Verónica",    "Rubén",     "Julián",
    "Mónica",      "Agustín",   "Ainhoa",
    "Maite",       "Iñaki",     "Nerea",
    "Ramón",       "José Luis", "María José",
    "Juan Carlos", "Ana Belén", "María del Carmen",
    "Luz",         "Eva",       "Noé",
};

constexpr std::array Surnames = {
    "Smith",      "Johnson", "Williams",  "Brown",    "Jones",     "Miller",    "Davis",    "Wilson",     "Anderson",
    "Taylor",     "Thomas",  "Moore",     "Jackson",  "Martin",    "Lee",       "Thompson", "White",      "Harris",
    "Clark",      "Lewis",   "Robinson",  "Walker",   "Young",     "Allen",     "King",     "Wright",     "Scott",
    "Hill",       "Green",   "Adams",     "Baker",    "Nelson",    "O'Brien",   "O'Connor", "MacDonald",  "McKenzie",
    "Fitzgerald", "García",  "Rodríguez", "González", "Fernández", "López",     "Martínez", "Sánchez",    "Pérez",
    "Gómez",      "Martín",  "Jiménez",   "Ruiz",     "Hernández", "Díaz",      "Moreno",   "Muñoz",      "Álvarez",
    "Romero",     "Alonso",  "Gutiérrez", "Navarro",  "Torres",    "Domínguez", "Vázquez",  "Ramos",      "Gil",
    "Ramírez",    "Serrano", "Blanco",    "Molina",   "Morales",   "Suárez",    "Ortega",   "Delgado",    "Castro",
    "Ortiz",      "Rubio",   "Marín",     "Sanz",     "Núñez",     "Iglesias",  "Medina",   "Garrido",    "Cortés",
    "Castillo",   "Santos",  "Lozano",    "Guerrero", "Cano",      "Prieto",    "Méndez",   "Cruz",       "Calvo",
    "Gallego",    "Vidal",   "León",      "Márquez",  "Herrera",   "Peña",      "Flores",   "Cabrera",    "Campos",
    "Vega",       "Fuentes", "Carrasco",  "Díez",     "Caballero", "Reyes",     "Nieto",    "Aguilar",    "Pascual",
    "Santana",    "Lorenzo", "Montero",   "Hidalgo",  "Ibáñez",    "Ferrer",    "Durán",    "Benítez",    "Mora",
    "Vicente",    "Vargas",  "Arias",     "Crespo",   "Román",     "Pastor",    "Soto",     "Sáez",       "Velasco",
    "Parra",      "Bravo",   "Castañeda", "Zúñiga",   "Peñalver",  "Ordóñez",   "Muñiz",    "Echevarría", "Urquiza",
    "Nuño",
};

constexpr std::array ParticleSurnames = {
    "de la Fuente", "del Río",     "de la Cruz", "de los Santos", "de León",
    "del Valle",    "de la Torre", "de Castro",  "de las Heras",  "del Pino",
};

constexpr std::array SpanishStreets = {
    "Calle Mayor",
    "Calle de Alcalá",
    "Paseo de la Castellana",
    "Paseo del Prado",
    "Passeig de Gràcia",
    "Calle Real",
    "Avenida de la Constitución",
    "Calle Núñez de Balboa",
    "Plaza de España",
    "Calle de los Reyes Católicos",
    "Camino de las Peñuelas",
    "Rúa do Franco",
};
constexpr std::array SpanishTowns = {
    "28013 Madrid",   "08007 Barcelona", "41001 Sevilla",  "46002 València",       "29015 Málaga",
    "50001 Zaragoza", "48001 Bilbao",    "15001 A Coruña", "31001 Pamplona/Iruña", "38001 Santa Cruz de Tenerife",
};
constexpr std::array EnglishStreets = {
    "Baker Street", "High Street", "Elm Avenue", "Maple Drive", "Church Lane", "Oak Road", "Queen's Road",
};
constexpr std::array EnglishTowns = {
    "London NW1 6XE", "Springfield, IL 62701", "Dublin 2", "Manchester M1 1AE", "Boston, MA 02108", "Cork T12 X70A",
};
constexpr std::array Notes = {
    "Llamar antes de las 14:00; el timbre no funciona, pregunte en portería.",
    "Deliveries to the side door, please. Dog is friendly.",
    "Oficina cerrada en agosto. Horario de invierno: lunes a jueves 9:00-18:00.",
    "Birthday 4 May. Prefers e-mail to phone calls after six in the evening.",
    "Código de la puerta: 4711#. Segundo ascensor a la derecha.",
};
constexpr std::array Domains = {
    "example.com", "example.es", "correo.example.es", "mail.example.org", "example.co.uk",
};

// Field lengths the window accepts, so that every generated contact could
// have been typed there.
constexpr int NameLength = 20;
constexpr int PhoneLength = 16;
constexpr int EmailLength = 50;

template <std::size_t N>
QString pick(const std::array<const char*, N>& list, std::uint32_t index)
{
    return QString::fromUtf8(list[index]);
}

// Lower-case ASCII for e-mail addresses: accents dropped, "ñ" made "n",
// anything else that isn't a letter or digit left out.
QString asciiFold(const QString& text)
{
    QString folded;
    for (QChar c : text.normalized(QString::NormalizationForm_D).toLower())
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            folded += c;
    return folded;
}

} // namespace

ContactGenerator::ContactGenerator(std::uint64_t seed)
    : m_state(seed)
{
}

// SplitMix64 for the stream, multiply-and-shift for the range.
std::uint32_t ContactGenerator::below(std::uint32_t bound)
{
    std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return std::uint32_t(((z >> 32) * bound) >> 32);
}

QString ContactGenerator::digits(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QChar(u'0' + below(10));
    return text;
}

QString ContactGenerator::firstName()
{
    QString name = pick(FirstNames, below(FirstNames.size()));
    if (chance(1))
        name = name.toLower(); // typed in a hurry
    return name;
}

QString ContactGenerator::lastName()
{
    const std::uint32_t kind = below(100);
    if (kind < 10)
        return pick(ParticleSurnames, below(ParticleSurnames.size()));
    QString name = pick(Surnames, below(Surnames.size()));
    if (kind < 40) {
        // Two surnames, as Spanish names have them: "García Márquez".
        const QString second = pick(Surnames, below(Surnames.size()));
        const QString joined = name + (kind < 37 ? QLatin1Char(' ') : QLatin1Char('-')) + second;
        if (joined.size() <= NameLength)
            name = joined;
    }
    if (chance(1))
        name = name.toUpper();
    return name;
}

QString ContactGenerator::phone()
{
    switch (below(6)) {
    case 0:
        return QStringLiteral("6%1 %2 %3").arg(digits(2), digits(3), digits(3));
    case 1:
        return QStringLiteral("+34 6%1 %2 %3").arg(digits(2), digits(3), digits(3));
    case 2:
        return QStringLiteral("91 %1 %2 %3").arg(digits(3), digits(2), digits(2));
    case 3:
        return QStringLiteral("(555) 0%1-%2").arg(digits(2), digits(4));
    case 4:
        return QStringLiteral("+44 20 %1 %2").arg(digits(4), digits(4));
    default:
        return QStringLiteral("555 %1").arg(digits(4));
    }
}

QString ContactGenerator::address()
{
    const std::uint32_t kind = below(100);
    if (kind < 40)
        return {};
    const bool spanish = chance(60);
    const QString number = QString::number(1 + below(250));
    QString street = spanish ? pick(SpanishStreets, below(SpanishStreets.size())) + QStringLiteral(" ") + number
                                   + QStringLiteral(", %1º %2").arg(1 + below(9)).arg(QChar(u'A' + below(4)))
                             : number + QLatin1Char(' ') + pick(EnglishStreets, below(EnglishStreets.size()));
    const QString town =
        spanish ? pick(SpanishTowns, below(SpanishTowns.size())) : pick(EnglishTowns, below(EnglishTowns.size()));
    if (kind < 85)
        return street + QLatin1Char('\n') + town;
    // The long ones: a company or c/o line, the street, the town, the
    // country and a note, over five or six lines.
    QString text = spanish ? QStringLiteral("Urbanización Los Pinos, portal %1, escalera B\n").arg(1 + below(12))
                           : QStringLiteral("c/o Harbour Logistics Ltd., Unit %1\n").arg(1 + below(40));
    text += street + QLatin1Char('\n') + town + QLatin1Char('\n');
    text += spanish ? QStringLiteral("España") : QStringLiteral("United Kingdom");
    text += QLatin1Char('\n') + pick(Notes, below(Notes.size()));
    if (chance(50))
        text += QStringLiteral("\nTel. portería %1").arg(phone());
    return text;
}

QString ContactGenerator::email(const QString& first, const QString& last)
{
    QString local;
    const QString f = asciiFold(first);
    const QString l = asciiFold(last);
    switch (below(4)) {
    case 0:
        local = f + QLatin1Char('.') + l;
        break;
    case 1:
        local = f.left(1) + l;
        break;
    case 2:
        local = f + QString::number(below(100));
        break;
    default:
        local = l + QLatin1Char('.') + f.left(1);
        break;
    }
    if (local.isEmpty() || local == QLatin1String("."))
        local = QStringLiteral("info");
    const QString domain = pick(Domains, below(Domains.size()));
    return (local.left(EmailLength - 1 - domain.size()) + QLatin1Char('@') + domain);
}

ContactRecord ContactGenerator::next()
{
    ContactRecord record;
    const std::uint32_t names = below(100);
    record.Fname = names < 3 ? QString() : firstName();
    record.Lname = names >= 3 && names < 7 ? QString() : lastName();
    record.Phone = chance(95) ? phone() : QString();
    record.Fax = chance(15) ? phone() : QString();
    record.Address = address();
    record.Email = chance(70) ? email(record.Fname, record.Lname) : QString();
    Q_ASSERT(record.Fname.size() <= NameLength && record.Lname.size() <= NameLength);
    Q_ASSERT(record.Phone.size() <= PhoneLength && record.Fax.size() <= PhoneLength);
    Q_ASSERT(record.Email.size() <= EmailLength);
    return record;
}

void generateBook(const QString& path, int count, std::uint64_t seed)
{
    createBook(path);
    const QString fullPath = QFileInfo(path).absoluteFilePath();

    // An unfinished transaction rolls back and the connection closes as the
    // failure leaves the block, before a failed book is removed.
    try {
        sqlite3* raw = nullptr;
        int rc = sqlite3_open_v2(QFile::encodeName(fullPath).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        DatabaseHandle db(raw);
        if (rc == SQLITE_OK)
            rc = registerNameCollation(raw);
        // A large cache keeps the two name indexes in memory while they grow.
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(raw, "PRAGMA cache_size = -131072", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throw StoreError(StoreFailure::Other, QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)),
                             fullPath);
        WriteTransaction transaction(raw, fullPath);
        transaction.begin();
        Statement insert(raw, InsertContactSql, fullPath);
        ContactGenerator generator(seed);
        for (int i = 0; i < count; ++i) {
            const ContactRecord r = generator.next();
            const std::array<QByteArray, 6> values = {r.Fname.toUtf8(), r.Lname.toUtf8(),   r.Phone.toUtf8(),
                                                      r.Fax.toUtf8(),   r.Address.toUtf8(), r.Email.toUtf8()};
            bindContactTexts(insert, values);
            insert.exec();
        }
        transaction.commit();
    } catch (const StoreError& error) {
        QFile::remove(fullPath);
        throw StoreError(StoreFailure::Other, error.detail(), fullPath);
    }
}

} // namespace ferncard::bench
