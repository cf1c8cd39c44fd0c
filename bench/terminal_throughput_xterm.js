// Peer for terminal_throughput: feeds payload files to @xterm/headless in 4 KiB chunks and prints
// "<job index> <MB/s>" per job, the median of <repeat> runs. Arguments: <repeat> <file:columns:rows>...
// The writer waits for the terminal's callback every 256 KiB; without that back-pressure the
// terminal drops data once its write buffer overflows.
'use strict';
const fs = require('fs');
const { Terminal } = require('@xterm/headless');

const ChunkSize = 4096;
const CallbackEvery = 256 * 1024;

function feed(data, columns, rows) {
  return new Promise((resolve) => {
    const term = new Terminal({ cols: columns, rows: rows, scrollback: 500, allowProposedApi: true });
    const start = process.hrtime.bigint();
    let offset = 0;
    const step = () => {
      let sinceCallback = 0;
      while (offset < data.length) {
        const chunk = data.subarray(offset, Math.min(offset + ChunkSize, data.length));
        offset += chunk.length;
        sinceCallback += chunk.length;
        if (offset >= data.length) {
          term.write(chunk, () => {
            const seconds = Number(process.hrtime.bigint() - start) / 1e9;
            term.dispose();
            resolve(data.length / 1e6 / seconds);
          });
          return;
        }
        if (sinceCallback >= CallbackEvery) {
          term.write(chunk, step);
          return;
        }
        term.write(chunk);
      }
    };
    step();
  });
}

async function main() {
  const repeat = Math.max(1, parseInt(process.argv[2], 10) || 1);
  const jobs = process.argv.slice(3);
  for (let index = 0; index < jobs.length; ++index) {
    const parts = jobs[index].split(':');
    const rows = parseInt(parts.pop(), 10);
    const columns = parseInt(parts.pop(), 10);
    const data = fs.readFileSync(parts.join(':'));
    const rates = [];
    for (let run = 0; run < repeat; ++run) {
      rates.push(await feed(data, columns, rows));
    }
    rates.sort((a, b) => a - b);
    const middle = Math.floor(rates.length / 2);
    const median = rates.length % 2 === 1 ? rates[middle] : (rates[middle - 1] + rates[middle]) / 2;
    console.log(`${index} ${median.toFixed(1)}`);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
