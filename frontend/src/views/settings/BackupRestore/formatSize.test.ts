import { describe, expect, it } from 'vitest'
import { formatSize, proposedBackupName } from './formatSize'

describe('backup screen texts', () => {
  it.each([
    [0, '-'],
    [-5, '-'],
    [undefined, '-'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1024 * 1024 - 1, '1024.0 KB'],
    [1024 * 1024, '1.00 MB'],
    [5 * 1024 * 1024 + 300 * 1024, '5.29 MB'],
  ])('size %j reads %j', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text)
  })

  it('proposes a name from the local time, padded', () => {
    expect(proposedBackupName(new Date(2026, 0, 5, 9, 7, 59))).toBe(
      'corvanta_backup_20260105_0907.db',
    )
  })
})
