// corvanta.exe --serve under wine, spoken to over loopback: it starts with its data folder in a
// folder named 测试, answers health and login, writes an export and a backup into 测试, inspects
// that backup, and answers an export and a backup as downloads with their names and types.
// Run with `node --test tests/windows/`; the program is $CORVANTA_EXE, else
// build-windows/corvanta.exe, and wine is $WINE, else /usr/lib/wine/wine64.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import {
  mkdtempSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  rmSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const exe = resolve(
  process.env.CORVANTA_EXE ?? join(root, "build-windows/corvanta.exe"),
);
const wine = process.env.WINE ?? "/usr/lib/wine/wine64";

let work;
let chinese;
let server;
let output = "";
let base = "";
let token = "";

// Wine sees the Linux file system as drive Z:.
const windowsPath = (path) => "Z:" + path.replaceAll("/", "\\");

async function api(method, path, body, headers = {}) {
  const res = await fetch(base + "/api" + path, {
    method,
    headers: {
      "Content-Type": "application/json",
      "X-Token": token,
      ...headers,
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return res;
}

async function envelope(method, path, body) {
  const res = await api(method, path, body);
  assert.equal(res.status, 200);
  const answer = await res.json();
  assert.equal(answer.code, 0, JSON.stringify(answer));
  return answer.data;
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), "corvanta-wine-"));
  chinese = join(work, "测试");
  mkdirSync(chinese);
  const env = {
    ...process.env,
    WINEPREFIX: process.env.WINEPREFIX ?? join(work, "prefix"),
    WINEDEBUG: "-all",
    XDG_CONFIG_HOME: windowsPath(chinese),
    // Wine reads the environment's texts in the locale's character set.
    LANG: "C.UTF-8",
  };
  delete env.DISPLAY;
  delete env.CORVANTA_API_PORT;
  server = spawn(wine, [exe, "--serve"], {
    env,
    stdio: ["ignore", "pipe", "pipe"],
  });
  server.stdout.on("data", (d) => (output += d));
  server.stderr.on("data", (d) => (output += d));
  // A fresh wine prefix is laid out on the first start, which takes a while.
  const deadline = Date.now() + 180_000;
  while (!/http:\/\/127\.0\.0\.1:\d+/.test(output)) {
    if (server.exitCode !== null || Date.now() > deadline)
      throw new Error("corvanta.exe --serve did not start:\n" + output);
    await new Promise((r) => setTimeout(r, 200));
  }
  base = /http:\/\/127\.0\.0\.1:\d+/.exec(output)[0];
});

after(() => {
  server?.kill("SIGKILL");
  const env = {
    ...process.env,
    WINEPREFIX: process.env.WINEPREFIX ?? join(work, "prefix"),
  };
  spawn(wine.replace(/wine64$/, "wineserver"), ["-k"], {
    env,
    stdio: "ignore",
  });
  // Wait briefly for wineserver to let go of the prefix before removing it.
  return new Promise((r) => setTimeout(r, 1000)).then(() =>
    rmSync(work, { recursive: true, force: true }),
  );
});

test("serves health and the page, and takes a login", async () => {
  assert.deepEqual(await envelope("GET", "/health"), { status: "ok" });
  const page = await fetch(base + "/");
  assert.equal(page.status, 200);
  assert.match(await page.text(), /<div id="app">/);
  token = (
    await envelope("POST", "/auth/login", {
      username: "admin",
      password: "580917",
    })
  ).token;
  assert.ok(token);
  const info = await envelope("GET", "/system/info");
  assert.equal(info.data_dir, windowsPath(join(chinese, "Corvanta")));
});

test("writes an export and a backup into a folder named 测试 and inspects the backup", async () => {
  const exported = await envelope("POST", "/export", {
    type: "suppliers",
    path: windowsPath(join(chinese, "导出")),
  });
  assert.equal(exported.path, windowsPath(join(chinese, "导出.xlsx")));
  assert.equal(
    readFileSync(join(chinese, "导出.xlsx")).subarray(0, 2).toString("latin1"),
    "PK",
  );

  const backup = await envelope("POST", "/backup", {
    path: windowsPath(chinese),
  });
  const name = readdirSync(chinese).find((f) =>
    /^corvanta_backup_\d{8}_\d{4}\.db$/.test(f),
  );
  assert.ok(name, readdirSync(chinese).join(", "));
  assert.equal(backup.path, windowsPath(join(chinese, name)));
  const header = readFileSync(join(chinese, name))
    .subarray(0, 16)
    .toString("latin1");
  assert.equal(header, "SQLite format 3\0");
  const inspected = await envelope("POST", "/backup/inspect", {
    path: backup.path,
  });
  assert.equal(inspected.file_size, backup.size);
  assert.equal(inspected.order_count, 0);
});

test("answers an export and a backup as downloads", async () => {
  const workbook = await api("POST", "/export/download", { type: "suppliers" });
  assert.equal(workbook.status, 200);
  assert.equal(
    workbook.headers.get("content-type"),
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
  );
  const disposition = workbook.headers.get("content-disposition");
  const name = decodeURIComponent(
    /filename\*=UTF-8''(.+)$/.exec(disposition)[1],
  );
  assert.match(name, /^供应商_\d{8}_\d{6}\.xlsx$/);
  assert.equal(
    Buffer.from(await workbook.arrayBuffer())
      .subarray(0, 2)
      .toString("latin1"),
    "PK",
  );

  const backup = await api("POST", "/backup/download", {});
  assert.equal(backup.status, 200);
  assert.equal(backup.headers.get("content-type"), "application/vnd.sqlite3");
  assert.match(
    backup.headers.get("content-disposition"),
    /corvanta_backup_\d{8}_\d{4}\.db/,
  );
  const bytes = Buffer.from(await backup.arrayBuffer());
  assert.equal(bytes.subarray(0, 16).toString("latin1"), "SQLite format 3\0");
});
