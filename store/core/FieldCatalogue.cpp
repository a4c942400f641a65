/*
 * Holds the fixed description of the 23 fields and answers lookups by name from it. The tables are
 * built on first use, never change afterwards and are returned by reference, so callers may keep
 * those references for the life of the program.
 */
#include "store/core/FieldCatalogue.h"

namespace store {

const std::vector<FieldInfo>& fieldCatalogue()
{
    using T = FieldType;
    // Entries stand in ascending position, without gaps. A position is also the index of that
    // field's value in a row, as the demo histories fill it, so renumbering one would pair names
    // with other values.
    static const std::vector<FieldInfo> fields = {
        {0, QStringLiteral("Índice"), T::Number},        {1, QStringLiteral("Apellido1"), T::Text},
        {2, QStringLiteral("Apellido2"), T::Text},       {3, QStringLiteral("Nombre"), T::Text},
        {4, QStringLiteral("Edad"), T::Number},          {5, QStringLiteral("EC"), T::Text},
        {6, QStringLiteral("Fecha"), T::Date},           {7, QStringLiteral("Dirección"), T::Text},
        {8, QStringLiteral("CP"), T::Number},            {9, QStringLiteral("Teléfono"), T::Text},
        {10, QStringLiteral("Población"), T::Text},      {11, QStringLiteral("Profesión"), T::Text},
        {12, QStringLiteral("Compañía"), T::Text},       {13, QStringLiteral("Antecedentes"), T::Text},
        {14, QStringLiteral("Tóxicos"), T::Text},        {15, QStringLiteral("Anamnesis"), T::Text},
        {16, QStringLiteral("Exploración"), T::Text},    {17, QStringLiteral("Exp solic"), T::Text},
        {18, QStringLiteral("Diagnóstico"), T::Text},    {19, QStringLiteral("Tratamiento"), T::Text},
        {20, QStringLiteral("Evolución"), T::Text},      {21, QStringLiteral("Honorarios"), T::Number},
        {22, QStringLiteral("Observaciones"), T::Text},
    };
    return fields;
}

// Compares exactly, letter case and accents included: "Edad" gives 4, "edad" gives -1.
int fieldPosition(QStringView name)
{
    for (const FieldInfo& f : fieldCatalogue())
        if (f.name == name)
            return f.pos;
    return -1;
}

const std::array<int, 13>& shortFields()
{
    // Apellido1 .. Compañía, then Honorarios, which lies after the notes.
    static const std::array<int, 13> fields = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 21};
    return fields;
}

QString bracketedIfNeeded(const QString& fieldName)
{
    return fieldName.contains(QLatin1Char(' ')) ? QLatin1Char('[') + fieldName + QLatin1Char(']') : fieldName;
}

} // namespace store
