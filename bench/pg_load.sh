#!/bin/sh
# Copies a database file into a PostgreSQL database for the benchmarks there, faster than the
# program's own move (corvanta --move-to: one transaction with its checks, which on the
# one-million-order file ran for more than twelve minutes here). The program creates its schema
# on the empty database, then every table of the file is streamed through CSV (sqlite3 -csv into
# psql's \copy), the identities are moved past the largest id, the program builds its derived
# tables over the copied rows on a second start, and the tables are analysed.
#
#   bench/pg_load.sh SOURCE.db postgresql://USER@HOST:PORT/DB CORVANTA_BIN API_PORT
#
# The file is opened read-only. The database's rows of every copied table are replaced; its
# settings keep the keys the file lacks.
set -eu
source_db=$1 address=$2 program=$3 port=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Starts the program on the database once and stops it when it answers.
start_once() {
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
}
echo "creating the schema with $program ..."
start_once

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
      -c "CREATE TEMP TABLE staged AS SELECT $cols FROM sys_config WITH NO DATA" \
      -c "\\copy staged($cols) FROM pstdin CSV" \
      -c "INSERT INTO sys_config($cols) SELECT $cols FROM staged
          ON CONFLICT(key) DO UPDATE SET value = excluded.value"
  else
    # Replica mode skips the per-row triggers (the identity follower); the identity is set
    # once below. One transaction, so that the emptied table's new rows need no WAL.
    sqlite3 -readonly -csv "$source_db" "SELECT $cols FROM $t" | sql -1 \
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
# The tables the file lacks are the program's own: kept sums and search tables, built on the
# empty database and skipped by the copy's triggers, and tables of newer features, empty in the
# file. Dropped, the program makes each again on its next start, the derived ones from the
# copied rows.
own=$(sql -tA -c "SELECT table_name FROM information_schema.tables WHERE table_schema =
  current_schema() AND table_type = 'BASE TABLE' AND table_name <> 'schema_version'" |
  grep -vxF "$tables" || true)
for t in $own; do
  sql -c "DROP TABLE $t CASCADE"
done
echo "building the program's own tables ($(echo $own)) with $program ..."
start_once
sql -c "VACUUM ANALYZE"
echo "loaded $source_db into the database"
