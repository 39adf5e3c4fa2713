// The DuckDB peer of zqr_bench: reads a job (the data files, the thread
// counts), loads the data and prints one line per load, then "ready", then
// answers the queries the bench sends on standard input, one JSON object a
// line ({"id", "where", "threads", "runs"}), so that the bench can take its
// engines' turns between DuckDB's:
//   load <csv|jsonl> <threads> <nanoseconds>
//   query <id> <threads> <nanoseconds> <count>
// Each figure is the best of the asked runs and times only the statement.
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { DuckDBInstance } from '@duckdb/node-api';

const job = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const quoted = (text) => `'${text.replaceAll("'", "''")}'`;
// The same types as the kernel's store, so that no engine infers its own.
const columns =
  "{'age': 'BIGINT', 'price': 'BIGINT', 'tax': 'BIGINT', 'name': 'VARCHAR', 'score': 'DOUBLE'}";
const readers = [
  ['csv', `read_csv(${quoted(job.csv)}, header = true, columns = ${columns})`],
  ['jsonl', `read_json(${quoted(job.jsonl)}, format = 'newline_delimited', columns = ${columns})`],
];

const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();

async function best(runs, statement) {
  let fastest = Infinity;
  let reader = null;
  for (let i = 0; i < runs; i++) {
    const start = process.hrtime.bigint();
    reader = await statement();
    fastest = Math.min(fastest, Number(process.hrtime.bigint() - start));
  }
  return [fastest, reader];
}

let threadsSet = 0;
async function useThreads(threads) {
  if (threads === threadsSet) return;
  await connection.run(`SET threads = ${threads}`);
  threadsSet = threads;
}

for (const threads of job.threads) {
  await useThreads(threads);
  for (const [format, reader] of readers) {
    const [ns] = await best(job.loadRuns, async () => {
      await connection.run('DROP TABLE IF EXISTS t');
      return connection.run(`CREATE TABLE t AS SELECT * FROM ${reader}`);
    });
    console.log(`load ${format} ${threads} ${ns}`);
  }
}
console.log('ready');

for await (const line of createInterface({ input: process.stdin })) {
  if (line.trim() === '') continue;
  const query = JSON.parse(line);
  await useThreads(query.threads);
  const [ns, result] = await best(query.runs, () =>
    connection.runAndReadAll(`SELECT count(*) FROM t WHERE ${query.where}`));
  console.log(`query ${query.id} ${query.threads} ${ns} ${result.getRows()[0][0]}`);
}
connection.closeSync();
