#!/bin/sh
# Copies a database file into a PostgreSQL database for the benchmarks there, until the
# program moves files itself: the program creates its schema on the empty database, then every
# table of the file is streamed through CSV (sqlite3 -csv into psql's \copy), the identities
# are moved past the largest id and the tables analysed.
#
#   bench/pg_load.sh SOURCE.db postgresql://USER@HOST:PORT/DB CORVANTA_BIN API_PORT
#
# The file is opened read-only. The database's rows of every copied table are replaced; its
# settings keep the keys the file lacks.
set -eu
source_db=$1 address=$2 program=$3 port=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "creating the schema with $program ..."
CORVANTA_API_PORT=$port XDG_CONFIG_HOME=$work "$program" --serve --database "$address" \
  >"$work/serve.log" 2>&1 &
server=$!
until curl -sf "http://127.0.0.1:$port/api/health" >/dev/null; do
  if ! kill -0 "$server" 2>/dev/null; then
    cat "$work/serve.log" >&2
    exit 1
  fi
  sleep 0.5
done
kill "$server"
wait "$server" || true

sql() { psql -X -q -v ON_ERROR_STOP=1 "$address" "$@"; }
columns_of() { # the table's columns in the file that the database's table has too
  sqlite3 -readonly "$source_db" "SELECT name FROM pragma_table_info('$1')" | while read -r c; do
    sql -tA -c "SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema()
                AND table_name = '$1' AND column_name = '$c'" | grep -q 1 && echo "$c"
  done | paste -sd, -
}

tables=$(sqlite3 -readonly "$source_db" "SELECT name FROM sqlite_master WHERE type = 'table'
  AND name NOT LIKE 'sqlite_%' AND name <> 'schema_version' ORDER BY name")
for t in $tables; do
  kind=$(sql -tA -c "SELECT table_type FROM information_schema.tables
                     WHERE table_schema = current_schema() AND table_name = '$t'")
  if [ "$kind" != "BASE TABLE" ]; then
    echo "$t: not a table there, skipped"
    continue
  fi
  cols=$(columns_of "$t")
  start=$(date +%s)
  if [ "$t" = sys_config ]; then
    sqlite3 -readonly -csv "$source_db" "SELECT $cols FROM $t" | sql \
      -c "CREATE TEMP TABLE staged (LIKE sys_config)" \
      -c "\\copy staged($cols) FROM pstdin CSV" \
      -c "INSERT INTO sys_config($cols) SELECT $cols FROM staged
          ON CONFLICT(key) DO UPDATE SET value = excluded.value"
  else
    # Replica mode skips the per-row triggers (the identity follower); the identity is set
    # once below.
    sqlite3 -readonly -csv "$source_db" "SELECT $cols FROM $t" | sql \
      -c "SET session_replication_role = replica" -c "TRUNCATE $t" \
      -c "\\copy $t($cols) FROM pstdin CSV"
  fi
  rows=$(sql -tA -c "SELECT COUNT(1) FROM $t")
  expected=$(sqlite3 -readonly "$source_db" "SELECT COUNT(1) FROM $t")
  echo "$t: $rows rows ($expected in the file), $(($(date +%s) - start)) s"
  [ "$rows" = "$expected" ] || [ "$t" = sys_config ] || { echo "row counts differ" >&2; exit 1; }
  if sql -tA -c "SELECT pg_get_serial_sequence('$t', 'id')" 2>/dev/null | grep -q .; then
    sql -c "SELECT setval(pg_get_serial_sequence('$t', 'id'), GREATEST(MAX(id), 1)) FROM $t" \
      >/dev/null
  fi
done
sql -c "VACUUM ANALYZE"
echo "loaded $source_db into the database"
