/*
 * Builds invented patient histories, one row of UTF-8 texts per call, from fixed word lists and a
 * seeded generator. Short fields take one list entry or a formatted number, while the clinical
 * texts are stacked from whole lines until they reach their share of a byte budget. Every draw
 * advances one shared state, so a history depends on the seed, the budget and the histories made
 * before it, not on its Índice. Adding, dropping or moving a draw, or resizing a list, therefore
 * changes what an existing seed gives.
 */
#include "store/core/DemoData.h"

#include <cstdio>

namespace store {

namespace {

// The list's length is taken from its type, so an entry can be added without touching a count. The
// entries include accented capitals, ñ and names that begin with a lower-case particle, which
// exercise sorting and searching.
const char* const kSurnames[] = {
    "García", "Fernández", "González", "Rodríguez", "López", "Martínez", "Sánchez", "Pérez", "Gómez", "Martín",
    "Jiménez", "Ruiz", "Hernández", "Díaz", "Moreno", "Muñoz", "Álvarez", "Romero", "Alonso", "Gutiérrez",
    "Navarro", "Torres", "Domínguez", "Vázquez", "Ramos", "Gil", "Ramírez", "Serrano", "Blanco", "Molina",
    "Morales", "Suárez", "Ortega", "Delgado", "Castro", "Ortiz", "Rubio", "Marín", "Sanz", "Núñez",
    "Iglesias", "Medina", "Garrido", "Cortés", "Castillo", "Santos", "Lozano", "Guerrero", "Cano", "Prieto",
    "Méndez", "Cruz", "Calvo", "Gallego", "Vidal", "León", "Márquez", "Herrera", "Peña", "Flores",
    "Cabrera", "Campos", "Vega", "Fuentes", "Carrasco", "Díez", "Caballero", "Reyes", "Nieto", "Aguilar",
    "Pascual", "Santana", "Herrero", "Lorenzo", "Montero", "Hidalgo", "Giménez", "Ibáñez", "Ferrer", "Durán",
    "Santiago", "Benítez", "Mora", "Vicente", "Vargas", "Arias", "Carmona", "Crespo", "Román", "Pastor",
    "Soto", "Sáez", "Velasco", "Moya", "Soler", "Parra", "Esteban", "Bravo", "Gallardo", "Rojas",
    "Garcés", "Gárate", "Ordóñez", "Úbeda", "Echevarría", "Peñalver", "Zúñiga", "Avilés", "Acuña", "Óñez",
    "de la Fuente", "del Río", "Muñiz", "Nuño", "Ángel", "Écija", "Íñiguez", "Cañete", "Yáñez", "Báez"};

const char* const kNames[] = {
    "José", "María", "Ángela", "Antonio", "Manuel", "Francisco", "Juan", "David", "Javier", "Daniel",
    "Carmen", "Josefa", "Isabel", "Ana", "Lucía", "Sofía", "Martina", "Jesús", "Alejandro", "Miguel",
    "Rafael", "Pedro", "Pablo", "Álvaro", "Adrián", "Sergio", "Fernando", "Jorge", "Luis", "Íñigo",
    "Begoña", "Nuria", "Pilar", "Dolores", "Rosario", "Concepción", "Mercedes", "Raúl", "Rubén", "Óscar",
    "Inés", "Elena", "Cristina", "Marta", "Laura", "Noemí", "Eugenia", "Ramón", "Joaquín", "Tomás",
    "Andrés", "Mónica", "Verónica", "Beatriz", "Sebastián", "Nicolás", "José Luis", "María José", "Juan Carlos",
    "Ana Belén", "Úrsula", "Émilie", "Zoé", "Chloé"};

const char* const kStatuses[] = {"Sing", "Mar", "Sep", "Div", "Wid"};
// Drawn about once in forty rows, so that a few rows hold a status outside the usual short codes.
const char* const kOtherStatuses[] = {"Pareja de hecho", "Viuda", "Unknown", "Casado"};

const char* const kStreets[] = {
    "Calle Mayor", "Avenida de la Constitución", "Plaza de España", "Calle Real", "Paseo de la Castellana",
    "Calle Alcalá", "Calle de Cervantes", "Ronda de Toledo", "Calle Nueva", "Avenida de Andalucía",
    "Calle San José", "Calle del Pilar", "Camino Viejo", "Calle Doctor Fleming", "Travesía del Carmen",
    "Calle Ramón y Cajal", "Gran Vía", "Calle de la Paz", "Avenida de Castilla", "Calle Núñez de Balboa"};

const char* const kCities[] = {
    "Madrid", "Sevilla", "Málaga", "Córdoba", "León", "Cádiz", "Ávila", "Jaén", "Logroño", "A Coruña",
    "Cáceres", "Almería", "Valencia", "Zaragoza", "Bilbao", "Badajoz", "Castellón", "Alcalá de Henares",
    "Móstoles", "Getafe", "Salamanca", "Oviedo", "Pamplona", "Cuenca", "Segovia"};

const char* const kProfessions[] = {
    "Abogado", "Albañil", "Administrativo", "Camarero", "Carpintero", "Enfermera", "Estudiante", "Fontanero",
    "Funcionario", "Jubilado", "Maestra", "Médico", "Mecánico", "Panadero", "Pintor", "Profesora",
    "Técnico", "Agricultor", "Electricista", "Ingeniero", "Ama de casa", "Dependienta", "Conductor", "Peluquera"};

const char* const kCompanies[] = {"Sanitas", "Adeslas", "Asisa", "DKV", "Mapfre", "Muface", "Seguridad Social",
                                  "Privado", "Caser", "Mutua Madrileña"};

// Kept as text of one to three digits, so that text order and numeric order differ: as text "100"
// comes before "9", as numbers after it.
const char* const kFees[] = {"30", "45", "60", "75", "90", "120", "150", "9", "10", "100"};

// In this and the other clinical lists each entry is one complete line without a line break,
// because clinical() puts the CR LF between lines itself.
const char* const kBackground[] = {
    "Hipertensión arterial en tratamiento desde hace años.",
    "Diabetes mellitus tipo 2 con buen control metabólico.",
    "Apendicectomía en la infancia sin complicaciones.",
    "Alergia a penicilina documentada.",
    "Dislipemia en tratamiento dietético.",
    "Fractura de radio distal izquierdo tras caída casual.",
    "Asma bronquial extrínseca desde la adolescencia.",
    "Colecistectomía laparoscópica hace diez años.",
    "Hipotiroidismo en tratamiento sustitutivo.",
    "Sin antecedentes médicos ni quirúrgicos de interés.",
    "Padre fallecido por cardiopatía isquémica; madre con artrosis.",
    "Intervenido de hernia inguinal derecha."};

const char* const kHabits[] = {
    "Fumador de diez cigarrillos al día.", "No fuma. Bebe vino con las comidas.", "Exfumador desde hace cinco años.",
    "Niega hábitos tóxicos.", "Café: tres tazas diarias.", "Bebedor ocasional los fines de semana."};

const char* const kPresent[] = {
    "Acude por dolor lumbar de una semana de evolución, sin irradiación.",
    "Refiere cefalea frontal opresiva que cede con analgésicos habituales.",
    "Consulta por tos seca y febrícula de tres días.",
    "Presenta cansancio y pérdida de apetito en el último mes.",
    "Dolor en rodilla derecha tras esfuerzo, con leve tumefacción.",
    "Episodios de mareo al incorporarse, sin pérdida de conciencia.",
    "Molestias epigástricas postprandiales con pirosis ocasional.",
    "Lesión cutánea pruriginosa en antebrazo de dos semanas.",
    "Insomnio de conciliación relacionado con estrés laboral.",
    "Revisión periódica; se encuentra asintomático.",
    "Dolor torácico atípico, no relacionado con el esfuerzo.",
    "Disuria y polaquiuria desde hace cuarenta y ocho horas."};

const char* const kExamination[] = {
    "Buen estado general. Consciente y orientado.",
    "Auscultación cardiopulmonar: tonos rítmicos, sin soplos; murmullo vesicular conservado.",
    "Abdomen blando y depresible, no doloroso a la palpación.",
    "TA 130/85 mmHg. FC 76 lpm. Temperatura 36,8 ºC.",
    "Exploración neurológica sin focalidad.",
    "Orofaringe hiperémica sin exudados.",
    "Dolor a la palpación de musculatura paravertebral lumbar.",
    "Lasègue negativo bilateral.",
    "Pulsos periféricos presentes y simétricos.",
    "Piel: placa eritematosa descamativa de 3 cm."};

const char* const kStudies[] = {"Hemograma y bioquímica.", "Radiografía de tórax.", "Electrocardiograma.",
                                "Sedimento de orina.", "Ecografía abdominal.", "Radiografía lumbar AP y lateral."};

const char* const kDiagnoses[] = {"Lumbalgia mecánica.", "Cefalea tensional.", "Infección respiratoria de vías altas.",
                                  "Gastritis.", "Dermatitis de contacto.", "Hipertensión arterial esencial.",
                                  "Infección urinaria no complicada.", "Gonalgia mecánica.", "Ansiedad.",
                                  "Sin hallazgos patológicos."};

const char* const kTreatments[] = {
    "Paracetamol 1 g cada 8 horas durante cinco días.",
    "Ibuprofeno 600 mg cada 8 horas con las comidas.",
    "Omeprazol 20 mg en ayunas durante cuatro semanas.",
    "Reposo relativo y calor local.",
    "Fosfomicina 3 g en dosis única.",
    "Hidratación abundante y control de temperatura.",
    "Dieta pobre en sal y ejercicio moderado.",
    "Crema de corticoide de potencia media dos veces al día."};

const char* const kEvolution[] = {
    "Mejoría clínica a la semana.", "Persisten las molestias; se ajusta el tratamiento.",
    "Asintomático en la revisión.", "Se deriva a especialista para valoración.",
    "Buena tolerancia al tratamiento.", "Control analítico en tres meses.",
    "Acude a revisión: tensión arterial controlada.", "Alta por curación."};

const char* const kNotes[] = {"Paciente colaborador.", "Prefiere citas por la mañana.", "Avisar a su hija para las revisiones.",
                              "Trae informes previos.", "Pendiente de resultados.", "Habla también inglés."};

// Number of entries in a list, deduced from the array type. A plain pointer does not compile here,
// so a wrong length cannot slip through.
template <std::size_t N>
constexpr int sizeOf(const char* const (&)[N])
{
    return int(N);
}

// Characters (not bytes) in a UTF-8 text.
int characters(const std::string& s)
{
    // Counts the bytes that begin a character, skipping continuation bytes, whose top two bits are
    // 10. "Lasègue" has 8 bytes but counts as 7, since è takes two.
    int n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

} // namespace

// The multiplier is odd, so different seeds always start from different states, and seed 0 starts
// from the first constant alone. A negative budget counts as 0, which leaves every clinical text
// empty.
DemoHistories::DemoHistories(quint32 seed, int clinicalBytes)
    : state_(0x9E3779B97F4A7C15ull ^ (std::uint64_t(seed) * 0xBF58476D1CE4E5B9ull)),
      clinicalBytes_(clinicalBytes < 0 ? 0 : clinicalBytes)
{
}

std::uint64_t DemoHistories::random()
{
    // splitmix64: the same numbers on every platform for a given seed.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    // The mixing works on the copy z only. The state itself just moves on by a fixed odd step, so
    // it passes through all 64-bit values before it repeats.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Stacks randomly drawn lines, repeats allowed, until the text holds at least the given bytes,
// line breaks included. Lines are never cut, so the text usually overshoots: with a target of 40,
// a line of 35 bytes is not enough, and a second of 24 makes 35 + 2 + 24 = 61. A limitChars of 0
// means no upper limit.
void DemoHistories::clinical(std::string& out, const char* const* pool, int poolSize, int bytes, int limitChars)
{
    out.clear();
    if (bytes <= 0)
        return;
    while (int(out.size()) < bytes) {
        std::string line = pool[below(poolSize)];
        // The 2 stands for the CR LF, and is counted even for the first line, which has none
        // before it. With a limit of 255, a text of 240 characters refuses a line of 20, as 262 is
        // too many, and ends there even if still short of its bytes.
        if (limitChars > 0 && characters(out) + characters(line) + 2 > limitChars)
            break;
        if (!out.empty())
            out += "\r\n";
        out += line;
    }
}

// Overwrites all 23 fields, so the caller can reuse one array. The Índice is only written into the
// first field: asking for 500 on a fresh generator gives the first history numbered 500, not the
// five-hundredth.
void DemoHistories::next(qint64 indice, std::array<std::string, kFieldCount>& row)
{
    char buf[64];
    row[0] = std::to_string(indice);
    row[1] = pick(kSurnames);
    row[2] = below(10) == 0 ? std::string() : std::string(pick(kSurnames)); // some have no second surname
    row[3] = pick(kNames);
    row[4] = std::to_string(below(100));
    row[5] = below(40) == 0 ? pick(kOtherStatuses) : pick(kStatuses);
    // Month first. Days stop at 28 so that the date exists in every month, and years run from 1990
    // to 2024.
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", 1 + below(12), 1 + below(28), 1990 + below(35));
    row[6] = buf;
    // Begins with a comma because it is appended to the street, as in "Gran Vía, 12, 3º B".
    std::snprintf(buf, sizeof buf, ", %d, %dº %c", 1 + below(150), 1 + below(9), char('A' + below(6)));
    row[7] = std::string(pick(kStreets)) + buf;
    // Runs from 01000 to 51999, the padding keeping the leading zero. It is drawn apart from the
    // city, so the two need not agree.
    std::snprintf(buf, sizeof buf, "%05d", 1000 + below(51000));
    row[8] = buf;
    // Both forms have nine digits, grouped differently, and the zero padding keeps their length
    // fixed.
    if (below(2))
        std::snprintf(buf, sizeof buf, "6%02d %03d %03d", below(100), below(1000), below(1000));
    else
        std::snprintf(buf, sizeof buf, "9%02d %02d %02d %02d", below(100), below(100), below(100), below(100));
    row[9] = buf;
    row[10] = pick(kCities);
    row[11] = pick(kProfessions);
    row[12] = pick(kCompanies);
    // The shares below add up to 100 percent. Multiplying before dividing keeps small budgets from
    // vanishing: 2000 gives 300 bytes at 15 percent and 80 at 4 percent. Below 25, a 4 percent
    // share rounds down to 0 and that text stays empty.
    const int b = clinicalBytes_;
    clinical(row[13], kBackground, sizeOf(kBackground), b * 15 / 100, 0);
    clinical(row[14], kHabits, sizeOf(kHabits), b * 4 / 100, 0);
    clinical(row[15], kPresent, sizeOf(kPresent), b * 24 / 100, 0);
    clinical(row[16], kExamination, sizeOf(kExamination), b * 18 / 100, 0);
    // This field and the next are held to 255 characters, whatever the budget. The limit counts
    // characters, so accented letters do not use it up twice.
    clinical(row[17], kStudies, sizeOf(kStudies), b * 5 / 100, 255);
    clinical(row[18], kDiagnoses, sizeOf(kDiagnoses), b * 4 / 100, 255);
    clinical(row[19], kTreatments, sizeOf(kTreatments), b * 12 / 100, 0);
    clinical(row[20], kEvolution, sizeOf(kEvolution), b * 14 / 100, 0);
    // About one row in twenty holds a word here, although the catalogue types this field as a
    // number.
    row[21] = below(20) == 0 ? std::string("Exento") : std::string(pick(kFees));
    clinical(row[22], kNotes, sizeOf(kNotes), b * 4 / 100, 0);
}

} // namespace store
