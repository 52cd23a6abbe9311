file(READ ${INPUT} SCHEMA)
file(WRITE ${OUTPUT} "// Generated from src/storage/schema.sql.\n#include \"storage/schema_sql.h\"\n\nnamespace cv {\nconst char* const kSchemaSql = R\"CVSCHEMA(${SCHEMA})CVSCHEMA\";\n} // namespace cv\n")
